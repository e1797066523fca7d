#pragma once

#include "mqttpublisher.h"
#include "mqttsettings.h"
#include "panelwindow.h"
#include "windowcontext.h"

#include <QFutureWatcher>

class QLabel;
class QLineEdit;

// "MQTT publishing": the broker the setup publishes its values to, as the [MQTT] section of
// the settings file holds it. The password is shown as dots only, and goes nowhere but the
// settings file and the broker.
class MqttPublishingWindow : public PanelWindow
{
    Q_OBJECT
public:
    // `setupName` gives the default topic prefix.
    MqttPublishingWindow(WindowContext context, QString setupName, QWidget *owner);

    // Connects once with the settings shown, on a thread of its own; the window stays
    // usable meanwhile and shows the answer, the broker's own words where it refused.
    void testConnection();
    // Stores the settings shown and closes. Settings that cannot work are not stored: the
    // window stays open and says why, as it does on a failed write.
    void saveSettings();
    void closeWindow();

    // The answer of the last test.
    QLabel *result() const { return m_result; }
    // A test waits for its answer.
    bool testing() const { return m_testing; }

signals:
    // The settings were stored: publishing goes on with them.
    void saved(const MqttSettings &settings);

private:
    // The settings as the fields show them.
    MqttSettings shownSettings() const;
    // Why the settings shown cannot work; empty when they can.
    QString problem() const;
    void showStoredSettings();
    void showTestResult();
    void chooseCaFile();
    void updateActions();

    WindowContext m_context;
    QString m_setupName;
    // The stored one; empty before the first save with a broker.
    QString m_setupId;
    QLineEdit *m_host;
    QLineEdit *m_port;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QLineEdit *m_caFile;
    QLineEdit *m_topicPrefix;
    QLabel *m_result;
    QAction *m_testAction;
    QFutureWatcher<MqttPublisher::ConnectionTest> m_test;
    bool m_testing = false;
};
