/*
 * Lets the user choose the names of the meter's serial port and the controller's USB port. The
 * names are stored in the ini file, and a command hands them to the device link. The two editable
 * boxes are filled from portNames and start on the names in the shared settings. applyPorts
 * updates those settings first, then stores them and queues the command, and then hides the
 * window.
 */
#include "serialportswindow.h"

#include "commandrunner.h"
#include "devicelink.h"
#include "inifile.h"
#include "settingsglobals.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QSerialPortInfo>
#include <QVBoxLayout>

namespace {

// Editable so that a port missing from the list can be typed; with NoInsert, typed names are not
// added to the list.
QComboBox *portBox(const char *name, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1StringView(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

} // namespace

UsbPortsWindow::UsbPortsWindow(const WindowContext &context, QWidget *parent)
    : PanelWindow(tr("USB ports"), {301, 205}, parent)
    , m_context(context)
    , m_meterPort(portBox("ComboEdit1", this))
    , m_controllerPort(portBox("ComboEdit2", this))
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(tr("USB settings"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    // Only hidden: the boxes keep the user's last choice.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto *meterLabel = new QLabel(tr("VELM - USB port"), this);
    meterLabel->setBuddy(m_meterPort);
    auto *controllerLabel = new QLabel(tr("DOVIK - USB port"), this);
    controllerLabel->setBuddy(m_controllerPort);
    body()->addWidget(meterLabel);
    body()->addWidget(m_meterPort);
    body()->addWidget(controllerLabel);
    body()->addWidget(m_controllerPort);
    body()->addStretch();

    QAction *ok = addBarAction(QStringLiteral("TMSFMXBarButton1"),
                               QStringLiteral("TMSFMXBarButton1"), tr("OK"));
    QAction *cancel = addBarAction(QStringLiteral("TMSFMXBarButton2"),
                                   QStringLiteral("TMSFMXBarButton2"), tr("Cancel"), true);
    connect(ok, &QAction::triggered, this, &UsbPortsWindow::applyPorts);
    connect(cancel, &QAction::triggered, this, &UsbPortsWindow::closeWindow);
    setDefaultAction(ok);
    // Only OK goes to the runner, so Cancel is never tied to a running command.
    m_commands = new CommandRunner(this, m_context, {ok});

    setFixedSize(size());
    listPorts();
}

QStringList UsbPortsWindow::portNames()
{
    QStringList names;
#ifdef Q_OS_WIN
    // Ports above 9 need the Windows device path: n = 12 gives "\\.\COM12", while n = 3 gives
    // "COM3".
    for (int n = 1; n <= 256; ++n)
        names.append(n <= 9 ? QStringLiteral("COM%1").arg(n)
                            : QStringLiteral("\\\\.\\COM%1").arg(n));
#else
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts())
        names.append(port.systemLocation());
    // Sorted so that both boxes list the ports in a stable order.
    names.sort();
#endif
    return names;
}

void UsbPortsWindow::listPorts()
{
    const QStringList names = portNames();
    for (QComboBox *box : {m_meterPort, m_controllerPort}) {
        box->clear();
        box->addItems(names);
    }
    // Set after the refill, since clear() empties the text; an editable box shows a stored name
    // even when no listed port matches it.
    m_meterPort->setCurrentText(m_context.settings.MeterPortName);
    m_controllerPort->setCurrentText(m_context.settings.ControllerPortName);
}

void UsbPortsWindow::applyPorts()
{
    // The names are kept as shown: the port itself may report a shorter name ("ttyUSB0" for
    // "/dev/ttyUSB0").
    const auto chosen = [](QComboBox *box, QString &name) {
        const QString shown = box->currentText().trimmed();
        // An emptied box keeps the port it had.
        if (!shown.isEmpty())
            name = shown;
        box->setCurrentText(name);
        return name;
    };
    SettingsGlobals &settings = m_context.settings;
    // The shared settings change before the ini write, so the names apply for this run even if
    // storing them fails.
    const QString meterName = chosen(m_meterPort, settings.MeterPortName);
    const QString controllerName = chosen(m_controllerPort, settings.ControllerPortName);

    const auto ini = m_context.openIniFile();
    // The write stops at the first failure: if the meter's name fails, the controller's name is
    // not tried, and one error is reported.
    if (!ini->writeString(settingskeys::MeterSection, settingskeys::PortName, meterName) ||
        !ini->writeString(settingskeys::ControllerSection, settingskeys::PortName,
                          controllerName)) {
        m_context.reportError(tr("The port names were not stored.\n\n%1").arg(ini->errorString()));
    }
    // The ports close once no exchange uses them; polling then waits for the next connect.
    m_commands->run({.what = tr("the choice of ports"),
                     .showsProgress = false,
                     .after = PollingAfter::Off,
                     .body = [meterName, controllerName](DeviceCommand &command) -> QCoro::Task<> {
                         LinkSession &link = command.link();
                         for (const auto &[route, name] :
                              {std::pair{Route::MeterPort, meterName},
                               std::pair{Route::ControllerUsb, controllerName}}) {
                             // Each route is closed first and then given its new name.
                             link.close(route);
                             link.link().setPortName(route, name);
                         }
                         co_return;
                     }});
    // Hidden rather than closed, as Cancel does, while the command may still be waiting to run.
    hide();
}

void UsbPortsWindow::closeWindow()
{
    hide();
}
