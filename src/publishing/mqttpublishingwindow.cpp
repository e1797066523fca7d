/*
 * Edits the [MQTT] settings in a panel window. The constructor builds the form and the bar
 * actions, then fills the fields from the settings file through showStoredSettings. shownSettings
 * turns the fields into MqttSettings, falling back to defaults for an unusable port or an empty
 * prefix, while problem() says which of them cannot work; both Test and Save ask problem() first.
 * A test runs MqttPublisher::testConnection in the background, m_test's finished signal brings its
 * answer to showTestResult, and m_testing together with updateActions keeps a second test from
 * starting meanwhile. Saving writes through writeMqttSettings and then rereads the file for the
 * saved signal.
 */
#include "mqttpublishingwindow.h"

#include "inifile.h"

#include <QAction>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

MqttPublishingWindow::MqttPublishingWindow(WindowContext context, QString setupName, QWidget *owner)
    : PanelWindow(tr("MQTT broker"), {460, 300}, owner)
    , m_context(std::move(context))
    , m_setupName(std::move(setupName))
    , m_host(new QLineEdit(this))
    , m_port(new QLineEdit(this))
    , m_user(new QLineEdit(this))
    , m_password(new QLineEdit(this))
    , m_caFile(new QLineEdit(this))
    , m_topicPrefix(new QLineEdit(this))
    , m_result(new QLabel(this))
{
    setObjectName(QStringLiteral("MqttPublishingWindow"));
    setWindowTitle(tr("MQTT publishing"));

    m_host->setObjectName(QStringLiteral("Host"));
    m_host->setPlaceholderText(tr("none: nothing is published"));
    m_port->setObjectName(QStringLiteral("Port"));
    m_port->setPlaceholderText(QString::number(MqttSettings::DefaultPort));
    m_user->setObjectName(QStringLiteral("User"));
    m_user->setPlaceholderText(tr("none: anonymous"));
    m_password->setObjectName(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_caFile->setObjectName(QStringLiteral("CaFile"));
    m_caFile->setPlaceholderText(tr("none: no TLS"));
    m_topicPrefix->setObjectName(QStringLiteral("TopicPrefix"));
    m_topicPrefix->setPlaceholderText(defaultTopicPrefix(m_setupName));
    m_result->setObjectName(QStringLiteral("TestResult"));
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *browse = new QPushButton(tr("Browse..."), this);
    browse->setObjectName(QStringLiteral("BrowseCaFile"));
    // Keeps Browse from becoming a default button that Enter in a field would press.
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, &MqttPublishingWindow::chooseCaFile);
    auto *caRow = new QHBoxLayout;
    caRow->addWidget(m_caFile, 1);
    caRow->addWidget(browse);

    auto *fields = new QFormLayout;
    fields->addRow(tr("&Host:"), m_host);
    fields->addRow(tr("P&ort:"), m_port);
    fields->addRow(tr("&User:"), m_user);
    fields->addRow(tr("Pass&word:"), m_password);
    fields->addRow(tr("&CA file:"), caRow);
    fields->addRow(tr("Topic &prefix:"), m_topicPrefix);
    body()->addLayout(fields);
    body()->addWidget(m_result);
    body()->addStretch();

    m_testAction = addBarAction(QStringLiteral("TestConnection"),
                                QStringLiteral("TestConnectionButton"), tr("Test connection"));
    connect(m_testAction, &QAction::triggered, this, &MqttPublishingWindow::testConnection);
    connect(addBarAction(QStringLiteral("Save"), QStringLiteral("SaveButton"), tr("Save")),
            &QAction::triggered, this, &MqttPublishingWindow::saveSettings);
    connect(addBarAction(QStringLiteral("CloseForm"), QStringLiteral("CloseFormButton"),
                         tr("Close"), true),
            &QAction::triggered, this, &MqttPublishingWindow::closeWindow);
    // The watcher reports on this window's thread, so showTestResult may touch the widgets.
    connect(&m_test, &QFutureWatcher<MqttPublisher::ConnectionTest>::finished, this,
            &MqttPublishingWindow::showTestResult);
    // The Test action depends on the host field, so every edit of it updates the action.
    connect(m_host, &QLineEdit::textChanged, this, &MqttPublishingWindow::updateActions);

    // Runs last, once m_testAction exists, because it ends with updateActions.
    showStoredSettings();
}

MqttSettings MqttPublishingWindow::shownSettings() const
{
    MqttSettings settings;
    settings.host = m_host->text().trimmed();
    // An empty or invalid port falls back to DefaultPort here; problem() decides whether that is
    // acceptable, e.g. empty is, "abc" is not.
    settings.port = portFromText(m_port->text()).value_or(MqttSettings::DefaultPort);
    settings.user = m_user->text();
    settings.password = m_password->text();
    settings.caFile = m_caFile->text().trimmed();
    // An empty prefix field gives the default prefix built from the setup name.
    settings.topicPrefix = topicPrefixOrDefault(m_topicPrefix->text(), m_setupName);
    // Empty before the first save; writeMqttSettings makes an id in that case.
    settings.setupId = m_setupId;
    settings.setupName = m_setupName;
    return settings;
}

QString MqttPublishingWindow::problem() const
{
    // An empty port is the default one.
    const QString port = m_port->text().trimmed();
    // The port is checked first, and the prefix only when the port is fine, so exactly one reason
    // shows: "70000" yields the port message even if the prefix also holds '#'.
    QString reason = port.isEmpty() ? QString() : portProblem(port);
    if (reason.isEmpty())
        reason = topicPrefixProblem(topicPrefixOrDefault(m_topicPrefix->text(), m_setupName));
    return reason;
}

void MqttPublishingWindow::showStoredSettings()
{
    const auto ini = m_context.openIniFile();
    const MqttSettings stored = readMqttSettings(*ini, m_setupName);
    m_setupId = stored.setupId;
    m_host->setText(stored.host);
    // The field always shows a number; a stored port that could not be read shows the default
    // instead, and the problem text below explains why.
    m_port->setText(QString::number(stored.port));
    m_user->setText(stored.user);
    m_password->setText(stored.password);
    m_caFile->setText(stored.caFile);
    m_topicPrefix->setText(stored.topicPrefix);
    // A read error takes precedence over a settings problem; only one of them is shown.
    if (!ini->errorString().isEmpty())
        showStatus(ini->errorString());
    // A port or prefix in the file that cannot work: the window says why nothing is published.
    else if (!stored.problem.isEmpty())
        showStatus(stored.problem);
    updateActions();
}

void MqttPublishingWindow::testConnection()
{
    // Repeats the action's enabled state, since testConnection is also public and may be called
    // directly.
    if (m_testing || m_host->text().trimmed().isEmpty())
        return;
    if (const QString reason = problem(); !reason.isEmpty()) {
        m_result->setText(reason);
        return;
    }
    m_testing = true;
    const MqttSettings settings = shownSettings();
    m_result->setText(tr("Connecting to %1...").arg(settings.brokerAddress()));
    // m_testing stays true until the watcher's finished signal reaches showTestResult.
    m_test.setFuture(MqttPublisher::testConnection(settings));
    updateActions();
}

void MqttPublishingWindow::showTestResult()
{
    m_testing = false;
    // The pool task adds exactly one result before finishing, so result() has one to give.
    const MqttPublisher::ConnectionTest answer = m_test.result();
    m_result->setText(answer.succeeded ? answer.text
                                       : tr("The connection failed: %1").arg(answer.text));
    updateActions();
}

void MqttPublishingWindow::saveSettings()
{
    if (const QString reason = problem(); !reason.isEmpty()) {
        m_result->setText(tr("Not saved: %1").arg(reason));
        return;
    }
    MqttSettings settings = shownSettings();
    const auto ini = m_context.openIniFile();
    // On a failed write the window stays open with the fields as typed.
    if (!writeMqttSettings(*ini, settings)) {
        m_context.reportError(
            tr("The MQTT settings were not stored.\n\n%1").arg(ini->errorString()));
        return;
    }
    // As publishing reads them, with the setup id a first save made.
    settings = readMqttSettings(*ini, m_setupName);
    emit saved(settings);
    close();
}

void MqttPublishingWindow::closeWindow()
{
    close();
}

void MqttPublishingWindow::chooseCaFile()
{
    // The dialog opens at whatever the CA field currently holds.
    const QString chosen =
        QFileDialog::getOpenFileName(this, tr("CA certificate of the broker"), m_caFile->text(),
                                     tr("Certificates (*.crt *.pem);;All files (*)"));
    // A cancelled dialog returns an empty string and leaves the field as it was.
    if (!chosen.isEmpty())
        m_caFile->setText(chosen);
}

void MqttPublishingWindow::updateActions()
{
    // Test needs a host, and only one test may run at a time.
    m_testAction->setEnabled(!m_testing && !m_host->text().trimmed().isEmpty());
}
