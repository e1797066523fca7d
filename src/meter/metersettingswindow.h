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

    QDateEdit *CalendarEdit1() const { return m_date; }
    QTimeEdit *TimeEdit1() const { return m_time; }
    // Edit1 to Edit7.
    QLineEdit *edit(int number) const { return m_edits.at(std::size_t(number - 1)); }
    // CornerButton4 to CornerButton15.
    QPushButton *cornerButton(int number) const;

    void FormActivate();
    // Reads one register, advancing the progress window when it came.
    static QCoro::Task<std::optional<std::uint16_t>> ReadParameter(DeviceCommand &command,
                                                                   std::uint16_t address);
    void LoadFromVELMExecute();
    void SentDateToVELMExecute();
    void SentTimeToVELMExecute();
    void CornerButton4Click();
    void CornerButton6Click();
    void CloseFormExecute();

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
    QAction *m_loadFromVelm;
    QAction *m_reset;
    QAction *m_closeForm;
    QAction *m_sentDate;
    QAction *m_sentTime;
    CommandRunner *m_commands;
};
