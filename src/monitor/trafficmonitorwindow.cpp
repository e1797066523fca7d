/*
 * Builds the monitor window: a TrafficLog whose start time is the wall time at which the link's
 * clock read zero, a TrafficModel over that log, a proxy that filters by link name, and a
 * TrafficView, with commands to pause, clear, copy and save. The log becomes the link's traffic
 * observer at the end of construction and stops being one on destruction if the link still exists.
 * Show, hide and window-state events switch the model between live and idle. Scroll handlers keep
 * either the newest row or the rows already in sight in place as rows arrive and the oldest go.
 * Copy and save write lines built from the log's frames rather than from the cells.
 */
#include "trafficmonitorwindow.h"

#include "clock.h"
#include "devicelink.h"
#include "safefile.h"
#include "trafficlog.h"
#include "trafficmodel.h"
#include "trafficview.h"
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
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace {

// Every link that the filter offers and that the link column is sized for before any frame
// arrives.
constexpr TrafficLink AllLinks[] = {TrafficLink::MeterPort, TrafficLink::ControllerUsb,
                                    TrafficLink::ControllerTcp};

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
    , m_view(new TrafficView(this))
    , m_linkFilter(new QComboBox(this))
    , m_pause(new QCheckBox(tr("Pause"), this))
{
    setObjectName(QStringLiteral("TrafficMonitor"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Traffic monitor"));

    setUpTable();

    m_linkFilter->setObjectName(QStringLiteral("LinkFilter"));
    // Entry 0 clears the filter; every later entry is a link name, which applyLinkFilter matches
    // exactly.
    m_linkFilter->addItem(tr("All links"));
    for (const TrafficLink each : AllLinks)
        m_linkFilter->addItem(linkName(each));
    connect(m_linkFilter, &QComboBox::currentIndexChanged, this,
            &TrafficMonitorWindow::applyLinkFilter);

    m_pause->setObjectName(QStringLiteral("PauseBox"));
    // Pause and clear act on the log directly; the model follows the log's cleared signal with a
    // reset.
    connect(m_pause, &QCheckBox::toggled, m_log.get(), &TrafficLog::setPaused);
    QPushButton *clear = commandButton(tr("Clear"), "ClearButton", this);
    connect(clear, &QPushButton::clicked, m_log.get(), &TrafficLog::clear);
    QPushButton *copy = commandButton(tr("Copy"), "CopyButton", this);
    connect(copy, &QPushButton::clicked, this, &TrafficMonitorWindow::copySelection);
    QPushButton *save = commandButton(tr("Save..."), "SaveButton", this);
    connect(save, &QPushButton::clicked, this, &TrafficMonitorWindow::chooseFileAndSave);

    auto *copyAction = new QAction(this);
    copyAction->setShortcut(QKeySequence::Copy);
    // The shortcut is scoped to the table and its children, so Ctrl+C elsewhere in the window
    // keeps its usual meaning.
    copyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copyAction, &QAction::triggered, this, &TrafficMonitorWindow::copySelection);
    m_view->addAction(copyAction);

    keepPlaceAsFramesComeAndGo();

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
    // The window is not yet visible here, so the model starts idle; the first showEvent makes it
    // live and takes in the frames waiting in the log.
    followVisibility();

    // Registered last, once everything that reads the log is connected; the destructor undoes this
    // while the link still exists.
    m_link->setTrafficObserver(m_log.get());
}

void TrafficMonitorWindow::setUpTable()
{
    m_shown->setSourceModel(m_model);
    m_shown->setFilterRole(TrafficModel::LinkRole);
    m_view->setObjectName(QStringLiteral("TrafficView"));
    m_view->setModel(m_shown);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->hide();
    // Row heights stay fixed, which the rowsRemoved handler relies on when it scrolls back by
    // defaultSectionSize per row.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->horizontalHeader()->setStretchLastSection(true);
    // Tab leaves the table for the window's commands, as in any other form.
    m_view->setTabKeyNavigation(false);
    // The columns before Marks start at their header's width; Marks is the last section and
    // stretches.
    for (int column = 0; column < TrafficModel::Marks; ++column)
        m_view->setColumnWidth(column, m_view->horizontalHeader()->sectionSizeHint(column));
    // The links' names are known before any frame: their column fits the longest from the start.
    int linkWidth = m_view->columnWidth(TrafficModel::Link);
    for (const TrafficLink each : AllLinks)
        linkWidth = std::max(linkWidth, cellWidth(linkName(each)));
    m_view->setColumnWidth(TrafficModel::Link, linkWidth);
    // Connected to the source model, so fitColumns gets source row numbers and measures every
    // arriving row, whether or not the filter shows it.
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { fitColumns(first, last); });
}

void TrafficMonitorWindow::keepPlaceAsFramesComeAndGo()
{
    // New frames keep the newest in sight unless the user has scrolled up to read; then the rows
    // in sight stay there, also when the oldest frames go.
    QScrollBar *scroll = m_view->verticalScrollBar();
    // Whether the view sits at the bottom is read before the change, because the insertion moves
    // the maximum.
    connect(m_shown, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this, scroll] { m_followNewest = scroll->value() == scroll->maximum(); });
    connect(m_shown, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_followNewest)
            m_view->scrollToBottom();
    });
    connect(m_shown, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this, scroll](const QModelIndex &, int first, int last) {
                m_followNewest = scroll->value() == scroll->maximum();
                const int top = m_view->rowAt(0);
                // Counts the removed rows that lie above the top row in sight: with rows 0 to 9
                // removed and row 4 at the top, min(9, 3) - 0 + 1 = 4. A removal starting at or
                // below the top row counts 0.
                m_removedAbove = first < top ? std::min(last, top - 1) - first + 1 : 0;
            });
    connect(m_shown, &QAbstractItemModel::rowsRemoved, this, [this, scroll] {
        if (m_followNewest || m_removedAbove == 0)
            return;
        // Scrolls back by the rows removed above so the same rows stay in sight: one step per row
        // in per-item mode, otherwise the fixed row height in pixels.
        const int step = m_view->verticalScrollMode() == QAbstractItemView::ScrollPerItem
                             ? 1
                             : m_view->verticalHeader()->defaultSectionSize();
        scroll->setValue(scroll->value() - m_removedAbove * step);
    });
}

TrafficMonitorWindow::~TrafficMonitorWindow()
{
    // The QPointer is null when the link has already been destroyed, and then there is no observer
    // to clear.
    if (m_link)
        m_link->setTrafficObserver(nullptr);
    // The log goes before the child widgets: nothing may read it through the model then.
    m_view->setModel(nullptr);
    m_shown->setSourceModel(nullptr);
}

int TrafficMonitorWindow::cellWidth(const QString &text) const
{
    // The style's margins on both sides of a cell's text, the grid line, and a pixel each side
    // for the fractions that whole-pixel advances leave out: without them the cell elides.
    const int padding = 2 * (m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) + 3;
    return m_view->fontMetrics().horizontalAdvance(text) + padding;
}

void TrafficMonitorWindow::fitColumns(int firstRow, int lastRow)
{
    // Measured once per row as the row arrives: a column only ever widens, up to a limit that
    // keeps the columns after it in sight when a long frame comes.
    const QFontMetrics metrics = m_view->fontMetrics();
    // The cap in pixels; for example, an average character width of 7 gives 48 × 7 = 336.
    const int widest = metrics.averageCharWidth() * MaxColumnChars;
    for (int column = 0; column < TrafficModel::Marks; ++column) {
        int width = m_view->columnWidth(column);
        // The row scan stops once the column reaches the cap. Texts are cut before they are
        // measured, so a long frame's hex costs no more than the cap.
        for (int row = firstRow; row <= lastRow && width < widest; ++row) {
            const QString text = m_model->index(row, column).data().toString();
            width =
                std::max(width, std::min(widest, cellWidth(cutBeyondWidth(text, widest, metrics))));
        }
        if (width != m_view->columnWidth(column))
            m_view->setColumnWidth(column, width);
    }
}

void TrafficMonitorWindow::followVisibility()
{
    // A minimised window can still count as visible, so both states are checked; show, hide and
    // window-state events all end up here.
    m_model->setLive(isVisible() && !isMinimized());
}

void TrafficMonitorWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    followVisibility();
}

void TrafficMonitorWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    followVisibility();
}

void TrafficMonitorWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        followVisibility();
}

void TrafficMonitorWindow::applyLinkFilter()
{
    const int chosen = m_linkFilter->currentIndex();
    // Entry 0 ("All links") and no selection (-1) both show every row.
    if (chosen <= 0) {
        m_shown->setFilterRegularExpression(QRegularExpression());
        return;
    }
    // Anchored and escaped, so a link name matches only itself and never a longer name that
    // contains it.
    m_shown->setFilterRegularExpression(QRegularExpression(
        QStringLiteral("^%1$").arg(QRegularExpression::escape(m_linkFilter->currentText()))));
}

QString TrafficMonitorWindow::lineOfRow(int proxyRow) const
{
    // Maps the view's row through the proxy to the model's row and then to the log; a frame the
    // log has already dropped gives an empty line.
    const int row = m_shown->mapToSource(m_shown->index(proxyRow, 0)).row();
    const qsizetype at = m_model->logIndex(row);
    return at < 0 ? QString() : frameLine(m_log->at(at));
}

void TrafficMonitorWindow::copySelection()
{
    // selectedIndexes lists every cell, so the set gathers each selected row once, in ascending
    // view order.
    std::set<int> rows;
    for (const QModelIndex &index : m_view->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    QStringList lines;
    for (const int row : rows)
        lines.append(lineOfRow(row));
    // With nothing selected, the clipboard is left as it was.
    if (!lines.isEmpty())
        QApplication::clipboard()->setText(lines.join(u'\n') + u'\n');
}

bool TrafficMonitorWindow::saveTo(const QString &path)
{
    // A tab-separated heading line naming the same columns as the table.
    QStringList lines{QStringList{tr("Time"), tr("Direction"), tr("Link"), tr("Bytes"),
                                  tr("Checksum"), tr("Modbus"), tr("Marks")}
                          .join(u'\t')};
    // Flushing first includes frames that arrived while the window was hidden or within the batch
    // interval. Walking the proxy's rows writes only the frames of the chosen link.
    m_model->flush();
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
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty())
        saveTo(path);
}
