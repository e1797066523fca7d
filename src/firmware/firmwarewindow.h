#pragma once

#include "windowcontext.h"

#include <cstdint>
#include <limits>
#include <QByteArray>
#include <QWidget>
#ifndef Q_MOC_RUN // moc cannot parse the standard library's concepts
#include <qcoro/qcorotask.h>
#endif

class CommandRunner;
class DeviceCommand;
class LinkSession;
class LoaderDialogue;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class SerialPort;

// The firmware update window: loads a firmware file and uploads it to the meter (an Intel
// HEX file, through the meter's loader on its serial port) or to a controller (a raw image,
// through its loader on the controller's USB port). The uploads themselves are the loader
// dialogues; the window binds them to the port, the clock and its text area.
class FirmwareUpdateWindow : public QWidget
{
    Q_OBJECT
public:
    enum DeviceType : std::uint8_t {
        Meter = 1,
        Controller = 2,
    };

    FirmwareUpdateWindow(const WindowContext &context, std::uint8_t deviceType,
                         QWidget *parent = nullptr);
    ~FirmwareUpdateWindow() override;

    std::uint8_t deviceType() const { return m_deviceType; }

    void showFilePrompt();
    // "Load file...": asks for the file, then loads it once it is chosen.
    void chooseFile();
    // Reads the firmware file of the device type; false, with the reason in Memo1, when it
    // cannot be used. "Update" is enabled only while a file is loaded.
    bool loadFile(const QString &path);
    // "Update".
    void uploadFirmware();
    // "Close": an upload in progress stops there and then, and the main window tells what
    // became of the device's program.
    void closeWindow();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refuseFile(const QString &reason);
    void updateButtons();
    bool openPort(DeviceCommand &command, SerialPort &port);
    QCoro::Task<> updateMeter(DeviceCommand &command, QByteArray image);
    QCoro::Task<> updateController(DeviceCommand &command, QByteArray image, QString fileName);
    QCoro::Task<> upload(DeviceCommand &command, LoaderDialogue &dialogue, SerialPort &port);
    QString deviceName() const;
    // `comingWaitMs`: how long the upload waits next.
    void showState(const LoaderDialogue &dialogue, std::uint32_t comingWaitMs);
    void setMemoText(const QString &text);

    WindowContext m_context;
    std::uint8_t m_deviceType;
    // The image to upload: the program described by the HEX file, or the raw image.
    QByteArray m_image;
    QString m_fileName;
    bool m_fileChosen = false;
    QString m_shownMemo;
    std::int64_t m_lastShownMs = std::numeric_limits<std::int64_t>::min() / 2;

    QPlainTextEdit *m_memo;
    QProgressBar *m_progressBar;
    QPushButton *m_loadButton;
    QPushButton *m_updateButton;
    CommandRunner *m_commands;
};
