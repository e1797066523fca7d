#pragma once

#include "panelwindow.h"
#include "windowcontext.h"

#include <array>
#include <cstdint>
#include <optional>
#ifndef Q_MOC_RUN // moc cannot parse the standard library's concepts
#include <qcoro/qcorotask.h>
#endif

class CommandRunner;
class DeviceCommand;
class QAction;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTimeEdit;

// "VELM parameter settings": the meter's clock and stored settings, read over its serial
// port, and the date and time set from the PC.
class MeterParametersWindow : public PanelWindow
{
    Q_OBJECT
public:
    // The registers a load reads: the clock's date and time and six stored settings.
    static constexpr std::size_t LoadedCount = 10;
    using LoadedValues = std::array<std::uint16_t, LoadedCount>;

    explicit MeterParametersWindow(const WindowContext &context, QWidget *parent = nullptr);

    QDateEdit *dateEdit() const { return m_date; }
    QTimeEdit *timeEdit() const { return m_time; }
    // Edit1 to Edit7.
    QLineEdit *edit(int number) const { return m_edits.at(std::size_t(number - 1)); }
    // CornerButton4 to CornerButton15.
    QPushButton *cornerButton(int number) const;

    void enableCommands();
    // Reads one register, advancing the progress window when it came.
    static QCoro::Task<std::optional<std::uint16_t>> readRegister(DeviceCommand &command,
                                                                  std::uint16_t address);
    void loadSettings();
    void sendDate();
    void sendTime();
    void resetDate();
    void resetTime();
    void closeWindow();

protected:
    void changeEvent(QEvent *event) override;

private:
    QAction *addAction(const char *name, const QString &text,
                       void (MeterParametersWindow::*handler)());
    // A group box with its labelled fields, then CornerButton `firstButton` ("Reset") and the
    // next one ("Sent to VELM").
    QWidget *buildGroup(const QString &caption, const QList<std::pair<QString, QWidget *>> &fields,
                        int firstButton);
    QCoro::Task<> loadRegisters(DeviceCommand &command);
    void showLoaded(const LoadedValues &read);
    // Sends a date or time request until the meter echoes it; `what` names it in messages,
    // `unsent` tells that it was not sent, and `confirmed` that the meter echoed it.
    void sendClock(const QByteArray &request, const QString &what, const QString &unsent,
                   const QString &confirmed);
    bool serialOpen() const;

    WindowContext m_context;
    QDateEdit *m_date;
    QTimeEdit *m_time;
    std::array<QLineEdit *, 7> m_edits{};
    std::array<QPushButton *, 12> m_cornerButtons{};
    QAction *m_load;
    QAction *m_reset;
    QAction *m_close;
    QAction *m_sendDate;
    QAction *m_sendTime;
    CommandRunner *m_commands;
};
