#pragma once

#include "commandrunner.h"
#include "modbus.h"
#include "windowcontext.h"

#include <map>
#include <QWidget>
#ifndef Q_MOC_RUN // moc cannot parse the standard library's concepts
#include <qcoro/qcorotask.h>
#endif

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
class ControllerSettingsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ControllerSettingsWindow(WindowContext context, QWidget *parent = nullptr);

    void loadStatus();
    void sendDate();
    void sendTime();
    void sendAnalogMode();
    void calibrate(const controller::CalibrationField &field);
    void resetFields();
    void closeWindow();

private:
    QWidget *buildCalibrationGroup(const controller::CalibrationField &high,
                                   const controller::CalibrationField &low);
    QCoro::Task<> fetchStatus(DeviceCommand &command);
    // Sends a command frame whose answer is not read, as the clock and switch sends do;
    // `sent` tells the user it went out.
    void sendClockOrSwitch(const QString &what, const QString &sent, const QByteArray &frame,
                           bool showsProgress, PollingAfter after);
    QCoro::Task<> sendCalibration(DeviceCommand &command, const controller::CalibrationField &field,
                                  QByteArray frame, QString text);
    // Keeps the field's text in the settings file; the error to report when that failed.
    QString storeCalibration(const controller::CalibrationField &field, const QString &text);

    WindowContext m_context;
    QDateEdit *m_date;
    QTimeEdit *m_time;
    QCheckBox *m_switch;
    std::map<const controller::CalibrationField *, QLineEdit *> m_fields;
    QList<QObject *> m_commandActions;
    CommandRunner *m_commands = nullptr;
};
