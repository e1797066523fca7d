#pragma once

#include "modbus.h"
#include "windowcontext.h"

#include <map>
#include <QList>
#include <QWidget>

class QAction;
class QCheckBox;
class QDateEdit;
class QLineEdit;
class QTimeEdit;
namespace controller {
struct CalibrationField;
}

// "DOVIK parameter settings": the controller's date and time, the calibration of its probes,
// the 0-10 V mode of outputs 7 to 10, and its status block. The calibration reference values
// the keeper types are kept in the settings file and offered again next time.
class TForm7 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm7(WindowContext context, QWidget *parent = nullptr);

    void LoadFromDOVIKExecute();
    void SendDateToDOVIKExecute();
    void SendTimeToDOVIKExecute();
    void SendSwitchToDOVIKExecute();
    void CalibrateExecute(const controller::CalibrationField &field);
    void ResetExecute();
    void CloseFormExecute();

private:
    QWidget *buildCalibrationGroup(const controller::CalibrationField &high,
                                   const controller::CalibrationField &low);
    // Writes one single-register command and waits for an answer without reading it. False
    // when the window was closed during the wait.
    bool sendCommand(const modbus::Frame &frame, bool awaitAnswer);
    void storeCalibration(const controller::CalibrationField &field, const QString &text);
    void restartPolling();

    WindowContext m_context;
    QDateEdit *m_date;
    QTimeEdit *m_time;
    QCheckBox *m_switch;
    std::map<const controller::CalibrationField *, QLineEdit *> m_fields;
    QList<QAction *> m_commands;
};
