#include "serialportswindow.h"

#include "devicelink.h"
#include "inifile.h"
#include "serialport.h"
#include "settingsglobals.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSerialPortInfo>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

QComboBox *portBox(const char *name, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1StringView(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

} // namespace

TForm3::TForm3(const WindowContext &context, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint)
    , m_context(context)
    , m_meterPort(portBox("ComboEdit1", this))
    , m_controllerPort(portBox("ComboEdit2", this))
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(tr("USB settings"));

    auto *panel = new QGroupBox(tr("USB ports"), this);
    auto *fields = new QVBoxLayout(panel);
    fields->addWidget(new QLabel(tr("VELM - USB port"), panel));
    fields->addWidget(m_meterPort);
    fields->addWidget(new QLabel(tr("DOVIK - USB port"), panel));
    fields->addWidget(m_controllerPort);
    fields->addStretch();

    auto *toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QAction *ok = toolBar->addAction(tr("OK"), this, &TForm3::TMSFMXBarButton1Click);
    ok->setObjectName(QStringLiteral("TMSFMXBarButton1"));
    auto *spacer = new QWidget(toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolBar->addWidget(spacer);
    QAction *cancel = toolBar->addAction(tr("Cancel"), this, &TForm3::TMSFMXBarButton2Click);
    cancel->setObjectName(QStringLiteral("TMSFMXBarButton2"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addWidget(toolBar);
    setFixedSize(301, 205);
    FormCreate();
}

QStringList TForm3::portNames()
{
    QStringList names;
#ifdef Q_OS_WIN
    for (int n = 1; n <= 256; ++n)
        names.append(n <= 9 ? QStringLiteral("COM%1").arg(n)
                            : QStringLiteral("\\\\.\\COM%1").arg(n));
#else
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts())
        names.append(port.systemLocation());
    names.sort();
#endif
    return names;
}

void TForm3::FormCreate()
{
    const QStringList names = portNames();
    for (QComboBox *box : {m_meterPort, m_controllerPort}) {
        box->clear();
        box->addItems(names);
    }
    m_meterPort->setCurrentText(m_context.settings.MeterPortName);
    m_controllerPort->setCurrentText(m_context.settings.ControllerPortName);
}

void TForm3::TMSFMXBarButton1Click()
{
    m_context.Timer1.stop();
    DeviceLink &link = m_context.link;
    // The names are kept as shown: the port itself may report a shorter name ("ttyUSB0" for
    // "/dev/ttyUSB0").
    const auto apply = [](QComboBox *box, SerialPort &port, QString &name) {
        const QString shown = box->currentText().trimmed();
        // An emptied box keeps the port it had.
        if (!shown.isEmpty())
            name = shown;
        box->setCurrentText(name);
        port.close();
        port.setPortName(name);
    };
    SettingsGlobals &settings = m_context.settings;
    apply(m_meterPort, link.ComPort1(), settings.MeterPortName);
    apply(m_controllerPort, link.ComPort2(), settings.ControllerPortName);

    const auto ini = m_context.OpenIniFile();
    if (!ini->writeString(settingskeys::MeterSection, settingskeys::PortName,
                          settings.MeterPortName) ||
        !ini->writeString(settingskeys::ControllerSection, settingskeys::PortName,
                          settings.ControllerPortName)) {
        m_context.reportError(tr("The port names were not stored.\n\n%1").arg(ini->errorString()));
    }
    // Timer1 stays off: with the meter's port closed, polling waits for the next connect.
    hide();
}

void TForm3::TMSFMXBarButton2Click()
{
    hide();
}
