/*
 * Builds the rich text of the About box and shows it in a non-blocking message box that deletes
 * itself when closed.
 */
#include "aboutbox.h"

#include "programversion.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QUrl>

QString aboutText(const QString &programFolder)
{
    // The guide's expected place is the program folder joined with GuideFolderFromProgram and
    // README.md, with dot segments cleaned away.
    const QString guide = QDir::cleanPath(
        QDir(programFolder)
            .filePath(QLatin1StringView(GuideFolderFromProgram) + QStringLiteral("/README.md")));
    // When that file exists it is linked by its encoded file URL, with the HTML-escaped path as
    // the link text; otherwise the text names GuideFolder instead.
    const QString where =
        QFileInfo::exists(guide)
            ? QStringLiteral("<a href=\"%1\">%2</a>")
                  .arg(QUrl::fromLocalFile(guide).toString(QUrl::FullyEncoded),
                       guide.toHtmlEscaped())
            : QApplication::translate("AboutBox",
                                      "README.md, at the top of Corvalen's sources; an installed "
                                      "Corvalen keeps it in %1 beside its program's folder")
                  .arg(QLatin1StringView(GuideFolder));
    return QApplication::translate(
               "AboutBox",
               "<h3>Corvalen %1</h3>"
               "<p>Watches and sets up the VELM water meter and the DOVIK/KESTO aquarium "
               "controller.</p>"
               "<p>The guide, from the first start to the real devices: %2</p>")
        .arg(QLatin1StringView(ProgramVersion), where);
}

void showAboutBox(QWidget *owner)
{
    auto *box = new QMessageBox(owner);
    box->setObjectName(QStringLiteral("AboutBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QApplication::translate("AboutBox", "About Corvalen"));
    box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box->setTextFormat(Qt::RichText);
    // Lets the guide link be reached by mouse and keyboard and the text be selected.
    box->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The guide is looked up relative to the running program's own folder.
    box->setText(aboutText(QCoreApplication::applicationDirPath()));
    box->setStandardButtons(QMessageBox::Ok);
    // Not modal: the values keep updating behind it.
    box->setWindowModality(Qt::NonModal);
    box->show();
}
