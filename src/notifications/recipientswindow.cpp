/*
 * Lays out five phone rows and five e-mail rows, each a label, a line edit and an Active box. They
 * are filled from "Recepients.conf" in the settings file's directory. Save copies the widgets into
 * a MessageRecipients and writes it there. Sent to DOVIK packs only the first phone into a
 * RecipientRecord and sends it on the controller LAN route through a CommandRunner, expecting the
 * write to be echoed. The widget arrays hold phones at slots 0 to 4 and e-mails at 5 to 9, an
 * order the loader and entries() both rely on.
 */
#include "recipientswindow.h"

#include "commandrunner.h"
#include "devicelink.h"
#include "inifile.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

Q_LOGGING_CATEGORY(lcRecipients, "corvalen.notifications.recipients")

constexpr int Entries = MessageRecipients::EntryCount;

} // namespace

MessageRecipientsWindow::MessageRecipientsWindow(WindowContext context, QWidget *owner)
    : PanelWindow(QStringLiteral("SMS & E-mail  recepients"), {553, 366}, owner)
    , m_context(std::move(context))
{
    setWindowTitle(QStringLiteral("Message recepients"));
    auto *grid = new QGridLayout;
    for (int i = 0; i < 2 * Entries; ++i) {
        const bool phone = i < Entries;
        auto *label = new QLabel(
            phone ? QStringLiteral("Phone number %1").arg(i + 1) : QStringLiteral("e-mail"), this);
        auto *text = new QLineEdit(this);
        text->setObjectName(QStringLiteral("TMSFMXEdit%1").arg(i + 1));
        text->setPlaceholderText(phone ? QStringLiteral("+48123456789")
                                       : QStringLiteral("name@example.com"));
        auto *flag = new QCheckBox(QStringLiteral("Active"), this);
        flag->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
        label->setBuddy(text);
        // Both columns share rows, and entry i takes row 2*(i%5) and the one after it. For i=7,
        // the third e-mail, the label goes on row 4 across columns 2 and 3, and the edit and box
        // go on row 5.
        const int row = 2 * (i % Entries);
        const int column = phone ? 0 : 2;
        grid->addWidget(label, row, column, 1, 2);
        grid->addWidget(text, row + 1, column);
        grid->addWidget(flag, row + 1, column + 1);
        m_texts[std::size_t(i)] = text;
        m_flags[std::size_t(i)] = flag;
    }
    // Only the edit columns stretch, so the Active boxes stay at their natural width.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    grid->setHorizontalSpacing(12);
    body()->addLayout(grid);
    // The stretch keeps the grid at the top when the window is taller than it.
    body()->addStretch();

    // There is no request that reads the recipients back from the controller.
    addBarAction(QStringLiteral("LoadFromDOVIK"), QStringLiteral("TMSFMXBarButton1"),
                 QStringLiteral("Load from DOVIK"))
        ->setEnabled(false);
    QAction *send = addBarAction(QStringLiteral("SentToDOVIK"), QStringLiteral("TMSFMXBarButton4"),
                                 QStringLiteral("Sent to DOVIK"));
    connect(send, &QAction::triggered, this, &MessageRecipientsWindow::sendRecipient);
    m_commands = new CommandRunner(this, m_context, {send});
    connect(addBarAction(QStringLiteral("Save"), QStringLiteral("TMSFMXBarButton3"),
                         QStringLiteral("Save")),
            &QAction::triggered, this, &MessageRecipientsWindow::saveRecipients);
    connect(addBarAction(QStringLiteral("CloseForm"), QStringLiteral("TMSFMXBarButton2"),
                         QStringLiteral("Close"), true),
            &QAction::triggered, this, &MessageRecipientsWindow::closeWindow);
    // Looks the Close button up by the name given to addBarAction; if none is found, no default
    // button is set.
    if (auto *closeButton = findChild<QPushButton *>(QStringLiteral("TMSFMXBarButton2")))
        closeButton->setDefault(true);

    showStoredRecipients();
}

// Same directory as the settings file: settings at dir/settings.ini give dir/Recepients.conf.
QString MessageRecipientsWindow::recipientsFilePath() const
{
    const QString settingsPath = m_context.openIniFile()->path();
    return QFileInfo(settingsPath).dir().filePath(MessageRecipients::FileName);
}

void MessageRecipientsWindow::showStoredRecipients()
{
    const IniFile file(recipientsFilePath());
    // Even after a reported error, the file is still passed to MessageRecipients::read below.
    if (!file.errorString().isEmpty()) {
        qCWarning(lcRecipients).noquote() << "recipients file not read:" << file.errorString();
        showStatus(
            tr("%1. The recipients start empty; Save does not replace a file it cannot read.")
                .arg(file.errorString()));
    }
    const MessageRecipients stored = MessageRecipients::read(file);
    for (int i = 0; i < Entries; ++i) {
        // Each pair carries an entry and its slot offset, 0 for phones and Entries for e-mails, so
        // one body fills both columns.
        for (const auto &[entry, offset] : {std::pair{&stored.phones[std::size_t(i)], 0},
                                            std::pair{&stored.emails[std::size_t(i)], Entries}}) {
            m_texts[std::size_t(i + offset)]->setText(entry->text);
            m_flags[std::size_t(i + offset)]->setChecked(entry->active);
        }
    }
}

MessageRecipients MessageRecipientsWindow::entries() const
{
    MessageRecipients recipients;
    for (int i = 0; i < Entries; ++i) {
        recipients.phones[std::size_t(i)] = {m_texts[std::size_t(i)]->text(),
                                             m_flags[std::size_t(i)]->isChecked()};
        recipients.emails[std::size_t(i)] = {m_texts[std::size_t(i + Entries)]->text(),
                                             m_flags[std::size_t(i + Entries)]->isChecked()};
    }
    return recipients;
}

void MessageRecipientsWindow::saveRecipients()
{
    IniFile file(recipientsFilePath());
    // errorString() is read after the failed write, so it describes the first write that failed.
    if (!entries().write(file)) {
        m_context.reportError(tr("The recipients were not stored.\n\n%1").arg(file.errorString()));
    }
}

void MessageRecipientsWindow::sendRecipient()
{
    // Only the first phone is sent, whatever the other rows hold; its Active box goes along as the
    // record's flag.
    const QByteArray request =
        recipientframes::writeRequest(RecipientRecord::fromEntry(entries().phones.front()));
    m_commands->run(
        {.what = tr("the recipient"),
         .steps = 1,
         .after = PollingAfter::Off,
         .body = [request](DeviceCommand &command) -> QCoro::Task<> {
             if (!command.needs(Route::ControllerLan))
                 co_return;
             // The reply is checked as an echo of the write function code and the 8-register
             // count.
             const Reply reply = co_await command.exchange(
                 Route::ControllerLan, request,
                 Expect::echo(recipientframes::WriteFunction, recipientframes::RecordRegisters),
                 policy::RecordWrite);
             qCDebug(lcRecipients) << "recipient sent:" << int(reply.failure);
             // Checks run in order. A lost link before any write comes first, then an exchange
             // abandoned before any write. Any other failed reply is reported as unconfirmed.
             if (reply.failure == ExchangeFailure::LinkDown && reply.writes == 0)
                 command.report(tr("The recipient was not sent: the link to DOVIK "
                                   "was lost."));
             else if (reply.failure == ExchangeFailure::Abandoned && reply.writes == 0)
                 command.report(tr("The recipient was not sent to DOVIK."));
             else if (!reply)
                 command.report(tr("DOVIK did not confirm the recipient."));
             else
                 command.reportSuccess(tr("Recipient sent to DOVIK and confirmed"));
         }});
}

void MessageRecipientsWindow::closeWindow()
{
    close();
}
