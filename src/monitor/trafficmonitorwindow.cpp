#include "trafficmonitorwindow.h"

#include "clock.h"
#include "devicelink.h"
#include "safefile.h"
#include "trafficlog.h"
#include "trafficmodel.h"
#include "windowhabits.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <set>

namespace {

QPushButton *commandButton(const QString &text, const char *name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1StringView(name));
    return button;
}

} // namespace

TrafficMonitorWindow::TrafficMonitorWindow(DeviceLink &link,
                                           std::function<void(const QString &)> reportError,
                                           QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_link(&link)
    , m_reportError(std::move(reportError))
    , m_log(std::make_unique<TrafficLog>(
          QDateTime::currentDateTime().addMSecs(-link.clock().elapsedMs())))
    , m_model(new TrafficModel(*m_log, this))
    , m_shown(new QSortFilterProxyModel(this))
    , m_view(new QTableView(this))
    , m_linkFilter(new QComboBox(this))
    , m_pause(new QCheckBox(tr("Pause"), this))
{
    setObjectName(QStringLiteral("TrafficMonitor"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Traffic monitor"));

    m_shown->setSourceModel(m_model);
    m_shown->setFilterRole(TrafficModel::LinkRole);
    m_view->setObjectName(QStringLiteral("TrafficView"));
    m_view->setModel(m_shown);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->setColumnWidth(TrafficModel::Bytes, 320);
    m_view->setColumnWidth(TrafficModel::Decoded, 300);

    m_linkFilter->setObjectName(QStringLiteral("LinkFilter"));
    m_linkFilter->addItem(tr("All links"));
    for (const TrafficLink each :
         {TrafficLink::MeterPort, TrafficLink::ControllerUsb, TrafficLink::ControllerTcp})
        m_linkFilter->addItem(linkName(each));
    connect(m_linkFilter, &QComboBox::currentIndexChanged, this,
            &TrafficMonitorWindow::applyLinkFilter);

    m_pause->setObjectName(QStringLiteral("PauseBox"));
    connect(m_pause, &QCheckBox::toggled, m_log.get(), &TrafficLog::setPaused);
    QPushButton *clear = commandButton(tr("Clear"), "ClearButton", this);
    connect(clear, &QPushButton::clicked, m_log.get(), &TrafficLog::clear);
    QPushButton *copy = commandButton(tr("Copy"), "CopyButton", this);
    connect(copy, &QPushButton::clicked, this, &TrafficMonitorWindow::copySelection);
    QPushButton *save = commandButton(tr("Save..."), "SaveButton", this);
    connect(save, &QPushButton::clicked, this, &TrafficMonitorWindow::chooseFileAndSave);

    auto *copyAction = new QAction(this);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copyAction, &QAction::triggered, this, &TrafficMonitorWindow::copySelection);
    m_view->addAction(copyAction);

    // New frames keep the newest in sight unless the user has scrolled up to read.
    QScrollBar *scroll = m_view->verticalScrollBar();
    connect(m_shown, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this, scroll] { m_followNewest = scroll->value() == scroll->maximum(); });
    connect(m_shown, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_followNewest)
            m_view->scrollToBottom();
    });

    auto *commands = new QHBoxLayout;
    commands->addWidget(m_linkFilter);
    commands->addWidget(m_pause);
    commands->addStretch();
    commands->addWidget(clear);
    commands->addWidget(copy);
    commands->addWidget(save);
    auto *rows = new QVBoxLayout(this);
    rows->addLayout(commands);
    rows->addWidget(m_view, 1);
    resize(1000, 500);
    new WindowHabits(this);

    m_link->setTrafficObserver(m_log.get());
}

TrafficMonitorWindow::~TrafficMonitorWindow()
{
    if (m_link)
        m_link->setTrafficObserver(nullptr);
    // The log goes before the child widgets: nothing may read it through the model then.
    m_view->setModel(nullptr);
    m_shown->setSourceModel(nullptr);
}

void TrafficMonitorWindow::applyLinkFilter()
{
    const int chosen = m_linkFilter->currentIndex();
    if (chosen <= 0) {
        m_shown->setFilterRegularExpression(QRegularExpression());
        return;
    }
    m_shown->setFilterRegularExpression(QRegularExpression(
        QStringLiteral("^%1$").arg(QRegularExpression::escape(m_linkFilter->currentText()))));
}

QString TrafficMonitorWindow::lineOfRow(int proxyRow) const
{
    const int row = m_shown->mapToSource(m_shown->index(proxyRow, 0)).row();
    const qsizetype at = m_model->logIndex(row);
    return at < 0 ? QString() : frameLine(m_log->at(at));
}

void TrafficMonitorWindow::copySelection()
{
    std::set<int> rows;
    for (const QModelIndex &index : m_view->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    QStringList lines;
    for (const int row : rows)
        lines.append(lineOfRow(row));
    if (!lines.isEmpty())
        QApplication::clipboard()->setText(lines.join(u'\n') + u'\n');
}

bool TrafficMonitorWindow::saveTo(const QString &path)
{
    QStringList lines{QStringList{tr("Time"), tr("Direction"), tr("Link"), tr("Bytes"),
                                  tr("Checksum"), tr("Modbus"), tr("Marks")}
                          .join(u'\t')};
    for (int row = 0; row < m_shown->rowCount(); ++row)
        lines.append(lineOfRow(row));
    QString errorText;
    if (replaceFile(path, (lines.join(u'\n') + u'\n').toUtf8(), &errorText))
        return true;
    m_reportError(errorText);
    return false;
}

void TrafficMonitorWindow::chooseFileAndSave()
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save traffic"), QStringLiteral("traffic.txt"), tr("Text files (*.txt)"));
    if (!path.isEmpty())
        saveTo(path);
}
