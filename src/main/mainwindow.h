#pragma once

#include "cyclepublisher.h"
#include "history.h"
#include "monitoringcore.h"
#include "settingsglobals.h"
#include "windowcontext.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#ifndef Q_MOC_RUN // moc cannot parse the standard library's concepts
#include <qcoro/qcorotask.h>
#endif

class BrokerLamp;
class DeviceLink;
class HistoryChart;
class IniFile;
class LedLamp;
class MeasurementLog;
class MeasurementLogWindow;
class MeterOutputTable;
class MqttPublishingWindow;
class QAction;
class QComboBox;
class QLabel;
class QLayout;
class QMessageBox;
class QTabWidget;
class BigView;
class CommandRunner;
class MeterBigView;
class ControllerBigView;
class UsbPortsWindow;
class AquariumTypePicker;
class NetworkWindow;
class ProgressWindow;
class TrafficMonitorWindow;
class ValuePanel;
enum class LinkLamp;
struct MeasuredValue;

// The main window: monitoring of both devices, the history charts, the commands and the
// export. The state every window shares lives in the plain structs below.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    MainWindow(std::unique_ptr<DeviceLink> link, QString settingsFolder, QWidget *parent = nullptr);
    ~MainWindow() override;

    DeviceLink &link() const { return m_core.link(); }
    SettingsGlobals &settings() { return m_settings; }
    MeasuredValues &values() { return m_core.values(); }
    const History &history() const { return m_history; }
    const HistoryClock &historyClock() const { return m_historyClock; }
    // The poll and refresh timers, PollFlag and the pauses of the windows.
    Poller &poller() { return m_core.poller(); }
    ProgressWindow *progressWindow() const { return m_progress; }
    // The open enlarged windows and aquarium type window, or null.
    MeterBigView *meterView() const;
    ControllerBigView *controllerView() const;
    AquariumTypePicker *aquariumTypeWindow() const;
    // The serial port window, created with the main window and only shown and hidden.
    // Made when first asked for, and only shown and hidden afterwards.
    UsbPortsWindow *serialPortsWindow();
    MeterOutputTable &meterOutputs() const { return *m_meterOutputs; }
    // The network settings window, made at start-up.
    NetworkWindow *networkWindow();

    // The host every TCP connection attempt uses.
    QString LanHost;
    // The file "Save" writes; "Save as..." replaces it.
    QString exportFileName = QStringLiteral("VELM.csv");

    // The long-term log every accepted value goes to; without one nothing is logged and its
    // window cannot be opened.
    void setMeasurementLog(std::unique_ptr<MeasurementLog> log);
    MeasurementLog *measurementLog() const { return m_core.measurementLog(); }
    // What goes to the MQTT broker, with the settings file's [MQTT] section.
    const CyclePublisher &publishing() const { return m_core.publishing(); }
    // Polling, the freshness of the readings and the links, as the service has them too.
    const MonitoringCore &monitoring() const { return m_core; }

    // A fresh view of the settings file, so each access sees its current content.
    std::unique_ptr<IniFile> openIniFile() const;
    // The main window's services and shared state as the configuration windows use them.
    WindowContext windowContext();

    // Errors that end a command are shown in an error box; tests replace the box.
    using ErrorReporter = std::function<void(const QString &text)>;
    void setErrorReporter(ErrorReporter reporter) { m_reportError = std::move(reporter); }
    // Closing with measurement cycles the log could not store asks first whether to close
    // anyway (true) or wait (false); tests replace the question.
    using CloseQuestion = std::function<bool(const QString &text)>;
    void setCloseQuestion(CloseQuestion question) { m_askToCloseAnyway = std::move(question); }

    void applyStoredAquariumType();
    void pollTick();
    void refreshDisplay();
    void highlightReading(std::uint8_t labelNumber);
    void measurePeriodChosen(int index);
    void measurePeriodBoxClicked();
    void openMeterView();
    void openControllerView();
    void StopTimers();

    void connectToMeter();
    void disconnectFromMeter();
    void connectToController();
    void disconnectFromController();
    void resetController();
    void openMeterOutputs();
    void openMeterSettings();
    void openUsbConnectionSettings();
    void chooseAquariumType();
    void openControllerOutputs();
    void openControllerSettings();
    void openLanParameters();
    void openEnabledMeasures();
    void openLanguage();
    void openAlertMessages();
    void openMessageRecipients();
    void openAudioTests();
    void openTrafficMonitor();
    void updateMeterFirmware();
    void updateControllerFirmware();
    void saveHistory();
    void saveHistoryAs();
    void openMeasurementLog();
    void openMqttPublishing();
    void closeFromMenu();
    void showAbout();

signals:
    // The main window is closing: the program ends, whatever other window is open or waits
    // inside a command.
    void closing();

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Asks whether to close with cycles the log has not stored; "Close anyway" closes.
    void askToCloseAnyway(const QString &text);
    void buildActions();
    void buildMenus();
    // The meter's and the controller's value panels, with the mark of relayed meter values.
    QLayout *buildValuePanels();
    // The output lamps and the measure period.
    QLayout *buildSideColumn();
    QWidget *buildTopBar();
    QWidget *buildOutputPanel();
    QWidget *buildTabs();
    void buildStatusBar();
    QWidget *buildToolTab(const QString &caption, const QList<QAction *> &buttons,
                          const QString &lampsCaption, LedLamp *requestLamp, LedLamp *replyLamp);
    void applyScales();
    void applyAquariumType(std::uint8_t type);
    // The main window's panel and the open enlarged window, or null, that show a value.
    ValuePanel *panelOf(const MeasuredValue &value) const;
    BigView *bigViewOf(const MeasuredValue &value) const;
    void showLinkLamp(LinkLamp lamp, bool on);
    // Brings the status bar, its lamps, the greying of stale values and the marks of relayed
    // ones up to date.
    void showSnapshot(const MonitoringSnapshot &snapshot);
    // Tells, for a while, that a command succeeded or why a lost link is not back yet.
    void showNotice(const QString &text);
    void showValueColors();
    // The output names and lamps, dimmed while their device's states are not current.
    void showOutputColors();
    void showOutputLamps();
    void showHistory();
    // "Connect to DOVIK System" on a link the caller holds; the error to show, if any.
    QCoro::Task<QString> connectController(LinkSession &link);
    // The same for another window's command: the error shows in the error box.
    QCoro::Task<> connectControllerForWindow(LinkSession &link);
    QAction *action(const QString &name) const;
    void openFirmwareWindow(std::uint8_t deviceType);
    // Opens an enlarged window, or brings the open one to the front.
    template<typename View> void openBigView(QPointer<View> &view);

    QString m_settingsFolder;
    MonitoringCore m_core;
    // The core's link.
    DeviceLink *m_link;
    SettingsGlobals m_settings;
    History m_history;
    HistoryClock m_historyClock;
    MeterOutputTable *m_meterOutputs;
    ErrorReporter m_reportError;
    // Asks with a message box while unset.
    CloseQuestion m_askToCloseAnyway;
    QPointer<QMessageBox> m_closeQuestion;
    // The user chose "Close anyway": the next close does not ask again.
    bool m_closingAnyway = false;
    // What the value colours, the lamps and the marks show.
    MonitoringSnapshot m_shown;
    // The numbers the value panels show, so the display tick formats only those that changed;
    // unset until shown, and again when an enlarged window opens.
    std::array<std::optional<double>, QuantityCount> m_shownNumbers{};

    ProgressWindow *m_progress;
    // Runs the connect, disconnect and reset commands.
    CommandRunner *m_commandRunner = nullptr;
    NetworkWindow *m_networkWindow = nullptr;
    ValuePanel *m_meterPanel = nullptr;
    ValuePanel *m_controllerPanel = nullptr;
    QComboBox *m_periodBox = nullptr;
    QTabWidget *m_tabs = nullptr;
    std::array<LedLamp *, SettingsGlobals::OutputCount> m_outputLamps{};
    std::array<QLabel *, SettingsGlobals::OutputCount> m_outputLabels{};
    std::map<LinkLamp, LedLamp *> m_linkLamps;
    std::map<Device, LedLamp *> m_statusLamps;
    QLabel *m_linkMessage = nullptr;
    // "via DOVIK" beside the meter's values while the controller relays them.
    QLabel *m_relayMark = nullptr;
    QLabel *m_notice = nullptr;
    QTimer m_noticeTimer;
    QLabel *m_logStatus = nullptr;
    BrokerLamp *m_brokerLamp = nullptr;
    std::map<int, HistoryChart *> m_charts;
    std::map<QString, QAction *> m_actions;

    QPointer<MeterBigView> m_meterView;
    QPointer<ControllerBigView> m_controllerView;
    QPointer<AquariumTypePicker> m_aquariumTypeWindow;
    QPointer<MeasurementLogWindow> m_logWindow;
    QPointer<TrafficMonitorWindow> m_trafficMonitor;
    QPointer<MqttPublishingWindow> m_mqttWindow;
    UsbPortsWindow *m_serialPortsWindow = nullptr;
};
