/*
 * Shows a frameless window with two picture buttons that asks for the aquarium type, writes the
 * chosen value to the settings file and then closes. The constructor builds both buttons through
 * makePictureButton and connects their clicks to chooseSaltWater and chooseFreshWater, which pass
 * 1 or 2 to choose. choose writes the value to the file at the path given to the constructor,
 * emits typeChosen whether or not the write worked, adds storeFailed on failure, and closes.
 * paintEvent paints the background, and showEvent gives keyboard focus to the salt-water button.
 */
#include "aquariumtypewindow.h"

#include "aquariumpictures.h"
#include "inifile.h"
#include "settingsglobals.h"
#include "windowhabits.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLoggingCategory>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Qt's logging rules can switch the warnings of this category on or off by this name.
Q_LOGGING_CATEGORY(lcAquariumType, "corvalen.preferences.aquariumtype")

constexpr std::uint8_t saltWater = 1;
// These are the values choose writes under the aquarium type key and passes on with typeChosen.
constexpr std::uint8_t freshWater = 2;
// Size in device-independent pixels for both the drawing and the icon. At ratio 2.0 the pixmap
// holds 320 by 244 physical pixels and is shown at this size.
constexpr QSize pictureSize{160, 122};

// The button is parented to `parent`, so the window owns it. The name goes to both the tooltip and
// the accessible name because the button shows no text of its own.
QToolButton *makePictureButton(const QString &objectName, AquariumKind kind, const QString &name,
                               QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // StrongFocus lets both Tab and a click give focus, and the style sheet's :focus border
    // depends on that.
    button->setFocusPolicy(Qt::StrongFocus);
    button->setToolTip(name);
    button->setAccessibleName(name);
    // Drawn at twice the size so the picture stays sharp on high-density screens too.
    button->setIcon(QIcon(aquariumPicture(kind, pictureSize, 2.0)));
    button->setIconSize(pictureSize);
    // The picture the keys have chosen stands out on the dark gradient.
    button->setStyleSheet(QStringLiteral("QToolButton { border: 3px solid transparent; "
                                         "border-radius: 6px; }"
                                         "QToolButton:focus { border-color: slateblue; }"));
    return button;
}

} // namespace

AquariumTypePicker::AquariumTypePicker(QString settingsFilePath, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_settingsFilePath(std::move(settingsFilePath))
{
    // With this flag, the close() in choose also deletes the window, so nothing may use the picker
    // after a choice.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Aquarium type"));
    // Two 160-pixel pictures, 10 pixels of spacing and 8-pixel side margins take 346 of the 366
    // pixels, which leaves room for the buttons' 3-pixel borders.
    setFixedSize(366, 180);

    m_saltButton = makePictureButton(QStringLiteral("TMSFMXSpeedButton1"), AquariumKind::SaltWater,
                                     QStringLiteral("Salt Water"), this);
    QToolButton *freshButton =
        makePictureButton(QStringLiteral("TMSFMXSpeedButton2"), AquariumKind::FreshWater,
                          QStringLiteral("Fresh Water"), this);
    // Only the salt button is kept in a member, because showEvent needs it for focus.
    connect(m_saltButton, &QToolButton::clicked, this, &AquariumTypePicker::chooseSaltWater);
    connect(freshButton, &QToolButton::clicked, this, &AquariumTypePicker::chooseFreshWater);

    auto *prompt = new QLabel(QStringLiteral("Select Aquarium type"), this);
    prompt->setAlignment(Qt::AlignCenter);
    QFont promptFont = prompt->font();
    promptFont.setPointSize(13);
    promptFont.setBold(true);
    prompt->setFont(promptFont);
    QPalette promptPalette = prompt->palette();
    promptPalette.setColor(QPalette::WindowText, QColor("slateblue"));
    prompt->setPalette(promptPalette);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(m_saltButton);
    buttons->addWidget(freshButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 6);
    layout->setSpacing(2);
    layout->addLayout(buttons);
    layout->addWidget(prompt);
    new WindowHabits(this);
}

void AquariumTypePicker::chooseSaltWater()
{
    choose(saltWater);
}

void AquariumTypePicker::chooseFreshWater()
{
    choose(freshWater);
}

void AquariumTypePicker::choose(std::uint8_t aquariumType)
{
    // The file is opened for each choice, always at the path the constructor was given.
    IniFile ini(m_settingsFilePath);
    const bool stored =
        ini.writeInteger(settingskeys::AquaSection, settingskeys::AquariumType, aquariumType);
    // This is emitted before the result is checked, so listeners learn the choice even when it was
    // not saved; storeFailed then follows.
    emit typeChosen(aquariumType);
    if (!stored) {
        qCWarning(lcAquariumType) << "aquarium type not stored:" << ini.errorString();
        emit storeFailed(tr("The aquarium type was not stored.\n\n%1").arg(ini.errorString()));
    }
    // Closing comes last: it deletes the window, after both signals have reached directly
    // connected receivers.
    close();
}

void AquariumTypePicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The gradient spans the full window height, black at the top and white at the bottom; the
    // picture buttons are drawn over it.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0.0, Qt::black);
    gradient.setColorAt(1.0, Qt::white);
    painter.fillRect(rect(), gradient);
}

void AquariumTypePicker::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The question must be answerable from the keyboard at once, also where the window
    // manager does not activate a new window; the window is mapped only after this event.
    m_saltButton->setFocus();
    // The call is queued so that activation is requested only after the show event has finished
    // and the window is mapped.
    QMetaObject::invokeMethod(this, &QWidget::activateWindow, Qt::QueuedConnection);
}
