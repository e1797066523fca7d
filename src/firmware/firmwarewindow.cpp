/*
 * Provides the firmware update window for either device type, chosen by m_deviceType. chooseFile
 * opens a file dialog whose selection reaches loadFile. loadFile checks the file and stores the
 * bytes to send in m_image: a HEX file is decoded into an image for the meter, and a binary file
 * is taken as it is for the controller. uploadFirmware hands a coroutine to the CommandRunner; it
 * opens the device's loader port, prepares it, and lets runLoaderDialogue drive the matching
 * loader dialogue, with each step reported through showState. showState limits how often the memo
 * and progress bar are repainted, and setMemoText skips text that is already shown.
 */
#include "firmwarewindow.h"

#include "clock.h"
#include "commandrunner.h"
#include "controllerloader.h"
#include "devicelink.h"
#include "intelhex.h"
#include "loaderdialogue.h"
#include "loaderrunner.h"
#include "meterloader.h"
#include "safefile.h"
#include "serialport.h"
#include "windowhabits.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace {

// Colours are ARGB with full opacity: teal memo text and red warnings.
constexpr QRgb MemoColor = 0xFF008080;
constexpr QRgb WarningColor = 0xFFFF0000;
// Applied to the controller's USB port before it is reopened for the upload.
constexpr std::int32_t ControllerLoaderBaud = 115200;
// Used twice, after the close and after the reopen, before any byte is read.
constexpr std::uint32_t PortSettleMs = 500;
// At most one repaint per 100 ms while steps follow quickly.
constexpr std::uint32_t ShowIntervalMs = 100;
// A HEX file of the longest meter program in 8-byte records is under 2 MB; anything much
// larger is not a firmware file.
constexpr qint64 HexFileLimit = 8 * 1024 * 1024;

// Windows matches file names regardless of case; the file dialog should too.
QString anyCase(const QString &pattern)
{
    QString glob;
    for (const QChar c : pattern) {
        if (c.isLetter())
            glob += QStringLiteral("[%1%2]").arg(c.toLower(), c.toUpper());
        else
            glob += c;
    }
    return glob;
}

QString nameFilter(const QString &description, const QString &pattern)
{
    // The description comes first and the case-free pattern goes in brackets;
    // HideNameFilterDetails keeps the pattern out of the dialog's list.
    return QStringLiteral("%1 (%2)").arg(description, anyCase(pattern));
}

} // namespace

FirmwareUpdateWindow::FirmwareUpdateWindow(const WindowContext &context, std::uint8_t deviceType,
                                           QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_context(context)
    , m_deviceType(deviceType)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Firmware update"));

    auto *panel = new QGroupBox(QStringLiteral("Firmware Update"), this);
    panel->setObjectName(QStringLiteral("Panel1"));

    m_memo = new QPlainTextEdit(panel);
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setReadOnly(true);
    m_memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette memoPalette = m_memo->palette();
    memoPalette.setColor(QPalette::Text, QColor::fromRgba(MemoColor));
    m_memo->setPalette(memoPalette);
    setMemoText(QStringLiteral("Firmware updating tool.\n"
                               "Load firmware *.hex file for update VELM program to "
                               "newer version."));

    const auto warning = [panel](const char *name, const QString &text) {
        auto *label = new QLabel(text, panel);
        label->setObjectName(QLatin1StringView(name));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(WarningColor));
        label->setPalette(palette);
        return label;
    };

    m_progressBar = new QProgressBar(panel);
    m_progressBar->setObjectName(QStringLiteral("TMSFMXProgressBar1"));
    m_progressBar->setTextVisible(false);
    // A 0 to 1 range at value 0 shows an empty bar until the first shown step sets the dialogue's
    // range.
    m_progressBar->setRange(0, 1);
    m_progressBar->setValue(0);

    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->addWidget(m_memo, 1);
    panelLayout->addWidget(
        warning("Label1", QStringLiteral("Uwaga! Firmware należy wgrywać tylko przez USB!")));
    panelLayout->addWidget(
        warning("Label2", QStringLiteral("Warning! Firmware should be loaded by USB only!")));
    panelLayout->addWidget(m_progressBar);

    const auto button = [this](const char *name, const QString &text) {
        auto *pushButton = new QPushButton(text, this);
        pushButton->setObjectName(QLatin1StringView(name));
        // Without auto-default, pressing Enter in the window does not trigger one of these
        // buttons.
        pushButton->setAutoDefault(false);
        return pushButton;
    };
    m_loadButton = button("TMSFMXBarButton1", QStringLiteral("Load file..."));
    m_updateButton = button("TMSFMXBarButton2", QStringLiteral("Update"));
    auto *closeButton = button("TMSFMXBarButton3", QStringLiteral("Close"));
    connect(m_loadButton, &QPushButton::clicked, this, &FirmwareUpdateWindow::chooseFile);
    connect(m_updateButton, &QPushButton::clicked, this, &FirmwareUpdateWindow::uploadFirmware);
    connect(closeButton, &QPushButton::clicked, this, &FirmwareUpdateWindow::closeWindow);
    // The runner is given the load and update buttons; its finished signal brings updateButtons
    // back, so the buttons follow the end of every command.
    m_commands = new CommandRunner(this, m_context, {m_loadButton, m_updateButton});
    connect(m_commands, &CommandRunner::finished, this, &FirmwareUpdateWindow::updateButtons);

    auto *toolBar = new QHBoxLayout;
    toolBar->addWidget(m_loadButton);
    toolBar->addWidget(m_updateButton);
    toolBar->addStretch();
    toolBar->addWidget(closeButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addLayout(toolBar);

    setFixedSize(443, 358);
    (new WindowHabits(this))->setCloseButton(closeButton);
    // No image is loaded yet, so Update starts disabled.
    updateButtons();
}

// An upload still running ends here, while the widgets and the context it uses are there.
FirmwareUpdateWindow::~FirmwareUpdateWindow()
{
    // This body runs before QWidget's destructor deletes the child widgets, so the runner goes
    // while the memo and progress bar still exist.
    delete m_commands;
}

void FirmwareUpdateWindow::changeEvent(QEvent *event)
{
    // Only gaining activation counts; losing it leaves the text alone.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        showFilePrompt();
    QWidget::changeEvent(event);
}

// Not every window manager activates a window that opens, so showing it counts as well.
void FirmwareUpdateWindow::showEvent(QShowEvent *event)
{
    showFilePrompt();
    QWidget::showEvent(event);
}

void FirmwareUpdateWindow::showFilePrompt()
{
    // Once a file was chosen the text tells about it and the upload; coming back to the
    // window must not wipe that.
    if (m_fileChosen)
        return;
    setMemoText(m_deviceType == Meter
                    ? QStringLiteral("Please load 'CORVAL.HEX' firmware file for update VELM "
                                     "program to newer version.")
                    : QStringLiteral("Please load 'CorvalEx.bin' firmware file for update "
                                     "DOVIK/KESTO systems program to newer version."));
}

void FirmwareUpdateWindow::chooseFile()
{
    // The dialog keeps the window's buttons out of reach while it is open and tells the
    // chosen file when it closes; the window, should it go first, takes the dialog with it.
    auto *dialog = new QFileDialog(this);
    dialog->setObjectName(QStringLiteral("OpenDialog1"));
    // With WA_DeleteOnClose each dialog deletes itself after use, so opening it repeatedly does
    // not build up dialogs.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    // The meter takes one HEX pattern; the controller offers two binary names, each matched
    // regardless of case.
    if (m_deviceType == Meter) {
        dialog->setNameFilter(nameFilter(QStringLiteral("*.hex"), QStringLiteral("corval.hex")));
        dialog->setDefaultSuffix(QStringLiteral("hex"));
    } else {
        dialog->setNameFilters(
            {nameFilter(QStringLiteral("corvalex.bin"), QStringLiteral("corvalex.bin")),
             nameFilter(QStringLiteral("kesto.bin"), QStringLiteral("kesto.bin"))});
        dialog->setDefaultSuffix(QStringLiteral("bin"));
    }
    connect(dialog, &QFileDialog::fileSelected, this, &FirmwareUpdateWindow::loadFile);
    dialog->open();
}

bool FirmwareUpdateWindow::loadFile(const QString &path)
{
    // Set before any check, so even a refused file keeps its refusal text when the window is
    // activated again.
    m_fileChosen = true;
    // A refused file leaves no image and no name, and updateButtons then disables Update until a
    // good file is loaded.
    m_image.clear();
    m_fileName.clear();
    updateButtons();

    // A HEX file may be up to 8 MiB, while a binary image is capped at the controller's 256000
    // bytes.
    const qint64 limit = m_deviceType == Meter ? HexFileLimit : ControllerImageLimit;
    const QFileInfo info(path);
    if (!info.exists()) {
        refuseFile(tr("%1 does not exist.").arg(path));
        return false;
    }
    // The size is checked before reading, so an oversized file is refused with its length shown;
    // the read below is still given the same limit.
    if (info.size() > limit) {
        refuseFile(m_deviceType == Meter
                       ? tr("%1 is %2 bytes long, far too long for a HEX file of the meter's "
                            "program.")
                             .arg(path)
                             .arg(info.size())
                       : tr("%1 is %2 bytes long; the controller takes at most %3 bytes.")
                             .arg(path)
                             .arg(info.size())
                             .arg(ControllerImageLimit));
        return false;
    }
    QString error;
    const std::optional<QByteArray> file = readRegularFile(path, limit, &error);
    if (!file) {
        refuseFile(error + QLatin1Char('.'));
        return false;
    }
    const QByteArray &bytes = *file;

    QString nextStep;
    if (m_deviceType == Meter) {
        // The meter gets the decoded program image, not the HEX text.
        const HexFile hex = readIntelHex(bytes);
        if (!hex.ok()) {
            refuseFile(tr("%1: %2.").arg(path, hex.error));
            return false;
        }
        m_image = hex.image;
        nextStep = QStringLiteral("Now push Update button to write Firmware into VELM memory.");
    } else {
        // An empty binary is refused here; the controller's loader would otherwise get a block
        // made only of fill.
        if (bytes.isEmpty()) {
            refuseFile(tr("%1 is empty.").arg(path));
            return false;
        }
        m_image = bytes;
        nextStep = QStringLiteral("Now push Update button to initiate Firmware updating...");
    }
    // The name is stored only after the file passed every check; the upload log and the
    // controller's memo use it.
    m_fileName = path;
    qCInfo(lcFirmware) << "loaded" << path << "program of" << m_image.size() << "bytes";
    setMemoText(
        QStringLiteral("Firmware file loaded.\r\nProgram size: %1 bytes.\r\n").arg(m_image.size()) +
        nextStep);
    updateButtons();
    return true;
}

void FirmwareUpdateWindow::refuseFile(const QString &reason)
{
    qCWarning(lcFirmware).noquote() << "firmware file refused:" << reason;
    setMemoText(tr("Firmware file not loaded.") + QLatin1Char('\n') + reason);
}

void FirmwareUpdateWindow::updateButtons()
{
    const bool uploading = m_commands->busy();
    m_loadButton->setEnabled(!uploading);
    // Update needs both an idle runner and a loaded image.
    m_updateButton->setEnabled(!uploading && !m_image.isEmpty());
}

void FirmwareUpdateWindow::uploadFirmware()
{
    // Returns at once when no image is loaded, even if the slot is reached while the button is
    // disabled.
    if (m_image.isEmpty())
        return;
    // Nothing else talks to the devices while the upload holds the link; polling stays off
    // once it has ended.
    m_commands->run({.what = tr("the firmware"),
                     .showsProgress = false,
                     .after = PollingAfter::Off,
                     .body = [this, image = m_image, fileName = QFileInfo(m_fileName).fileName()](
                                 DeviceCommand &command) -> QCoro::Task<> {
                         // The device type fixed at construction chooses the route and the loader
                         // dialogue.
                         if (m_deviceType == Meter)
                             co_await updateMeter(command, image);
                         else
                             co_await updateController(command, image, fileName);
                     }});
}

void FirmwareUpdateWindow::closeWindow()
{
    close();
}

bool FirmwareUpdateWindow::openPort(DeviceCommand &command, SerialPort &port)
{
    // A port that is already open is used as it is; only a failed open counts as an error.
    if (port.isOpen() || port.open())
        return true;
    qCWarning(lcFirmware).noquote()
        << QStringLiteral("cannot open %1: %2").arg(port.portName(), port.errorString());
    // The user is pointed to the port settings; the reason for the failed open goes only to the
    // log.
    command.report(QStringLiteral("Please set proper COM port for USB connection in "
                                  "\"Tools\" menu, then \"USB Connection Settings\" "
                                  "window."));
    return false;
}

QCoro::Task<> FirmwareUpdateWindow::updateMeter(DeviceCommand &command, QByteArray image)
{
    LinkSession &link = command.link();
    // The meter's loader shares the port that normally carries Modbus exchanges.
    SerialPort &port = link.loaderPort(Route::MeterPort);
    if (!openPort(command, port))
        co_return;
    // The loader's greeting must be the first thing read: drop what earlier exchanges left.
    port.readAll();
    // The loader speaks no Modbus: the receivers leave the port to the upload until it ends.
    link.setFirmwareMode(true);
    // The guard turns Modbus handling back on however the coroutine leaves this scope, including
    // after a stopped or failed upload.
    const auto modbusAgain = qScopeGuard([&link] { link.setFirmwareMode(false); });
    // The command goes to the meter whatever slave the last exchange addressed.
    MeterLoaderDialogue dialogue(image, modbus::MeterSlave);
    co_await upload(command, dialogue, port);
}

QCoro::Task<> FirmwareUpdateWindow::updateController(DeviceCommand &command, QByteArray image,
                                                     QString fileName)
{
    LinkSession &link = command.link();
    SerialPort &port = link.loaderPort(Route::ControllerUsb);
    if (!openPort(command, port))
        co_return;
    // The loader talks at 115200 baud and wants a freshly opened port.
    port.close();
    link.link().setControllerUsbBaud(ControllerLoaderBaud);
    // Each check reports the stop at the point where it stops, and nothing has been written to the
    // loader at that point.
    const auto stopped = [this, &command] {
        if (command.stopped())
            command.report(tr("The firmware was not sent to %1: the upload was stopped before "
                              "it began.")
                               .arg(deviceName()));
        return command.stopped();
    };
    co_await link.pause(PortSettleMs);
    if (stopped() || !openPort(command, port))
        co_return;
    co_await link.pause(PortSettleMs);
    if (stopped())
        co_return;
    // Bytes that arrived during the pauses are dropped so the loader's first answer is read first.
    port.readAll();
    ControllerLoaderDialogue dialogue(image, port.portName(), fileName);
    co_await upload(command, dialogue, port);
}

QCoro::Task<> FirmwareUpdateWindow::upload(DeviceCommand &command, LoaderDialogue &dialogue,
                                           SerialPort &port)
{
    qCInfo(lcFirmware) << "uploading" << m_fileName << "through" << port.portName();
    // The clock times the steps' waits, the stop test lets closing the window or the program end
    // the run, and every step passes its coming wait to showState.
    const LoaderRun run = co_await runLoaderDialogue(
        dialogue, port, m_context.link.clock(), [&command] { return command.stopped(); },
        [this, &dialogue](const LoaderStep &step) { showState(dialogue, step.waitMs); });
    switch (run) {
    case LoaderRun::Finished:
        qCInfo(lcFirmware) << "upload" << (dialogue.succeeded() ? "succeeded" : "failed");
        break;
    case LoaderRun::Stopped:
        qCInfo(lcFirmware) << "upload stopped: the window or the program closed";
        // The progress starts with the writing of the program.
        command.report(dialogue.progress().maximum > 0
                           ? tr("The upload to %1 was stopped: the %1's program is incomplete. "
                                "Upload the firmware again before using the %1.")
                                 .arg(deviceName())
                           : tr("The upload to %1 was stopped before any of the firmware was "
                                "written: the %1's program was not changed.")
                                 .arg(deviceName()));
        break;
    case LoaderRun::PortClosed:
        // The dialogue is finished by hand, and a zero wait forces showState to display the
        // reason.
        dialogue.abandon(tr("The serial port %1 closed during the upload: %2")
                             .arg(port.portName(), port.errorString()));
        showState(dialogue, 0);
        break;
    }
}

QString FirmwareUpdateWindow::deviceName() const
{
    // Gives the device name used in the stop and not-sent reports.
    return m_deviceType == Meter ? QStringLiteral("VELM") : QStringLiteral("DOVIK");
}

void FirmwareUpdateWindow::showState(const LoaderDialogue &dialogue, std::uint32_t comingWaitMs)
{
    // Blocks and pages follow each other every few milliseconds; repainting the window for
    // each would cost more than the upload. What stands before a longer wait, and the end,
    // are always shown.
    const std::int64_t now = m_context.link.clock().elapsedMs();
    // Example: before a 10 ms answer poll with the last repaint 40 ms ago, the update is skipped;
    // before the three-second save wait, or once finished, it is always shown.
    if (!dialogue.finished() && comingWaitMs < ShowIntervalMs &&
        now - m_lastShownMs < ShowIntervalMs)
        return;
    m_lastShownMs = now;
    setMemoText(dialogue.memo().text());
    const UploadProgress &progress = dialogue.progress();
    // The range is set only when it changed, so the usual step changes just the value.
    if (m_progressBar->minimum() != progress.minimum ||
        m_progressBar->maximum() != progress.maximum)
        m_progressBar->setRange(progress.minimum, progress.maximum);
    m_progressBar->setValue(progress.value);
}

void FirmwareUpdateWindow::setMemoText(const QString &text)
{
    const QString plain = withPlainLineBreaks(text);
    // Identical text is not set again, so repeated steps with the same memo do not redraw or reset
    // the view.
    if (m_shownMemo == plain)
        return;
    m_shownMemo = plain;
    m_memo->setPlainText(plain);
}
