/*
 * Shows the log's chosen quantities over a time range as a chart, and exports what is drawn. Every
 * range change goes through showRange, which widens a range that is too short, writes it into the
 * date edits and calls redraw. Redraw sends a query to LogFetch; its fetched signal brings the
 * columns to draw, which keeps them in m_drawn and m_drawnColumns. The cursor readout and the
 * export both use those drawn columns, not the current ticks in the list. Stored cycles from the
 * log make a rolling range follow them, at most once per FollowMs and only while the window is
 * visible and not minimised.
 */
#include "measurementlogwindow.h"

#include "logchart.h"
#include "logfetch.h"
#include "loggedquantity.h"
#include "measurementlogcsv.h"
#include "safefile.h"
#include "windowhabits.h"

#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Range lengths are counted in fixed 24-hour days. A month is always 30 of them and a year 365.
constexpr std::int64_t DayMs = 24 * MeasurementLog::HourMs;
// A zoom never shows less than this, so the columns stay wider than one poll cycle.
constexpr std::int64_t ShortestRangeMs = 10 * 60 * 1000;

// Any choice without its own case, LastDay included, gets one day. FromTo never arrives here,
// because applyRangeChoice returns before calling this.
std::int64_t rangeLengthMs(int choice)
{
    switch (choice) {
    case MeasurementLogWindow::LastHour:
        return MeasurementLog::HourMs;
    case MeasurementLogWindow::LastWeek:
        return 7 * DayMs;
    case MeasurementLogWindow::LastMonth:
        return 30 * DayMs;
    case MeasurementLogWindow::LastYear:
        return 365 * DayMs;
    default:
        return DayMs;
    }
}

} // namespace

MeasurementLogWindow::MeasurementLogWindow(MeasurementLog &log, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_log(log)
    , m_fetch(new LogFetch(log, this))
    , m_quantityList(new QListWidget(this))
    , m_rangeBox(new QComboBox(this))
    , m_fromEdit(new QDateTimeEdit(this))
    , m_toEdit(new QDateTimeEdit(this))
    , m_chart(new LogChart(this))
    , m_cursorLabel(new QLabel(this))
    , m_lastStoredMs(log.nowMs())
    , m_newestStoredMs(m_lastStoredMs)
{
    setObjectName(QStringLiteral("MeasurementLogWindow"));
    setWindowTitle(tr("Measurement log"));
    resize(900, 560);

    m_quantityList->setObjectName(QStringLiteral("QuantityList"));
    // Rows are added in the order of loggedQuantities, so a row number is also an index into it;
    // chosenQuantities and draw rely on this. Only the first item sees count() == 1, so only the
    // first quantity starts ticked.
    for (const LoggedQuantity &quantity : loggedQuantities) {
        auto *item = new QListWidgetItem(tr(quantity.name), m_quantityList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(m_quantityList->count() == 1 ? Qt::Checked : Qt::Unchecked);
    }
    m_quantityList->setMaximumWidth(150);
    // This is connected after the loop, so ticking items during construction triggers no redraw.
    connect(m_quantityList, &QListWidget::itemChanged, this, &MeasurementLogWindow::redraw);

    m_rangeBox->setObjectName(QStringLiteral("RangeBox"));
    m_rangeBox->addItems({tr("Last hour"), tr("Last day"), tr("Last week"), tr("Last month"),
                          tr("Last year"), tr("From - to")});
    m_fromEdit->setObjectName(QStringLiteral("FromEdit"));
    m_toEdit->setObjectName(QStringLiteral("ToEdit"));
    for (QDateTimeEdit *edit : {m_fromEdit, m_toEdit}) {
        edit->setCalendarPopup(true);
        // Typed dates only take effect in From - to mode. In the other modes the edits are
        // disabled, and showRange refills them.
        connect(edit, &QDateTimeEdit::editingFinished, this, [this] {
            if (m_rangeBox->currentIndex() == FromTo)
                applyRangeChoice();
        });
    }
    // The index is set before currentIndexChanged is connected, so this emits nothing. The first
    // range is drawn by the explicit applyRangeChoice call at the end.
    m_rangeBox->setCurrentIndex(LastDay);
    connect(m_rangeBox, &QComboBox::currentIndexChanged, this,
            &MeasurementLogWindow::applyRangeChoice);

    m_chart->setObjectName(QStringLiteral("LogChart"));
    connect(m_chart, &LogChart::zoomRequested, this, &MeasurementLogWindow::zoom);
    connect(m_chart, &LogChart::panRequested, this, &MeasurementLogWindow::pan);
    connect(m_chart, &LogChart::cursorMoved, this, &MeasurementLogWindow::showCursor);
    connect(m_chart, &LogChart::resized, this, &MeasurementLogWindow::redrawForNewWidth);
    connect(m_fetch, &LogFetch::fetched, this, &MeasurementLogWindow::draw);

    m_cursorLabel->setObjectName(QStringLiteral("CursorLabel"));
    auto *exportButton = new QPushButton(tr("Export..."), this);
    exportButton->setObjectName(QStringLiteral("ExportButton"));
    connect(exportButton, &QPushButton::clicked, this, &MeasurementLogWindow::exportClicked);

    auto *controls = new QHBoxLayout;
    controls->addWidget(m_rangeBox);
    controls->addWidget(new QLabel(tr("From"), this));
    controls->addWidget(m_fromEdit);
    controls->addWidget(new QLabel(tr("to"), this));
    controls->addWidget(m_toEdit);
    controls->addStretch();
    controls->addWidget(exportButton);
    auto *body = new QHBoxLayout;
    body->addWidget(m_quantityList);
    body->addWidget(m_chart, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addLayout(body, 1);
    layout->addWidget(m_cursorLabel);

    // The timer is single-shot: each wait is started by followWhenDue, and only when none is
    // running.
    m_followPause.setSingleShot(true);
    connect(&m_followPause, &QTimer::timeout, this, &MeasurementLogWindow::followWhenDue);
    connect(&m_log, &MeasurementLog::cycleStored, this, &MeasurementLogWindow::newValuesStored);
    applyRangeChoice();
    new WindowHabits(this);
}

void MeasurementLogWindow::applyRangeChoice()
{
    const bool fromTo = m_rangeBox->currentIndex() == FromTo;
    m_fromEdit->setEnabled(fromTo);
    m_toEdit->setEnabled(fromTo);
    if (fromTo) {
        showRange(m_fromEdit->dateTime().toMSecsSinceEpoch(),
                  m_toEdit->dateTime().toMSecsSinceEpoch());
        return;
    }
    // A range ends before its end time: this one takes in what was stored this millisecond.
    const std::int64_t end = m_log.nowMs() + 1;
    showRange(end - rangeLengthMs(m_rangeBox->currentIndex()), end);
}

void MeasurementLogWindow::newValuesStored(std::int64_t storedAtMs)
{
    // The follow stays pending until it is allowed to run. Cycles stored while the window is
    // hidden only move m_newestStoredMs on, so they lead to one follow later, not many.
    m_newestStoredMs = storedAtMs;
    m_followPending = true;
    followWhenDue();
}

void MeasurementLogWindow::followWhenDue()
{
    // m_followPending stays set here. showEvent and changeEvent call this again once the window
    // can be seen, and the follow then takes place.
    if (!m_followPending || !isVisible() || isMinimized())
        return;
    // Example: last follow at 100,000 and now 102,000 gives a wait of 3,000 ms. m_followedAtMs
    // starts at 0, so the first follow runs at once. The min caps the wait at FollowMs.
    const std::int64_t waitMs = m_followedAtMs + FollowMs - m_log.nowMs();
    if (waitMs <= 0) {
        m_followPause.stop();
        followNewValues();
    } else if (!m_followPause.isActive()) {
        m_followPause.start(int(std::min<std::int64_t>(waitMs, FollowMs)));
    }
}

void MeasurementLogWindow::followNewValues()
{
    m_followPending = false;
    // A range that takes in the newest values moves on with them, unless dates were chosen.
    const bool showsNewest = m_toMs > m_lastStoredMs;
    // This moves on even when the range stays put. A range that was left behind then no longer
    // counts as showing the newest values, and later cycles do not drag it forward.
    m_lastStoredMs = m_newestStoredMs;
    if (showsNewest && m_rangeBox->currentIndex() != FromTo) {
        // Cycles recorded before the range was chosen may be stored after: the range never
        // moves back for them.
        const std::int64_t end = std::max(m_toMs, m_newestStoredMs + 1);
        // The range keeps its length and moves so that it ends just after the newest cycle.
        // m_followedAtMs changes only when the range actually moves.
        showRange(end - (m_toMs - m_fromMs), end);
        m_followedAtMs = m_log.nowMs();
    }
}

void MeasurementLogWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    followWhenDue();
}

void MeasurementLogWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        followWhenDue();
}

void MeasurementLogWindow::showRange(std::int64_t fromMs, std::int64_t toMs)
{
    // Example: a one-minute range from 1,000,000 to 1,060,000 has its middle at 1,030,000. It
    // becomes 730,000 to 1,330,000.
    if (toMs - fromMs < ShortestRangeMs) {
        const std::int64_t middle = fromMs + (toMs - fromMs) / 2;
        fromMs = middle - ShortestRangeMs / 2;
        toMs = fromMs + ShortestRangeMs;
    }
    m_fromMs = fromMs;
    m_toMs = toMs;
    for (auto [edit, ms] : {std::pair(m_fromEdit, fromMs), std::pair(m_toEdit, toMs)}) {
        // The edits' signals are blocked while the range is written into them. Otherwise this
        // programmatic change could be handled as if the user had edited the dates.
        const QSignalBlocker block(edit);
        edit->setDateTime(QDateTime::fromMSecsSinceEpoch(ms));
    }
    redraw();
}

std::vector<std::size_t> MeasurementLogWindow::chosenQuantities() const
{
    std::vector<std::size_t> chosen;
    // Indices come back in row order, which is also loggedQuantities order. The result is empty
    // when nothing is ticked.
    for (int row = 0; row < m_quantityList->count(); ++row) {
        if (m_quantityList->item(row)->checkState() == Qt::Checked)
            chosen.push_back(std::size_t(row));
    }
    return chosen;
}

int MeasurementLogWindow::shownColumns() const
{
    return m_chart->columnsFor(chosenQuantities().size());
}

void MeasurementLogWindow::redrawForNewWidth()
{
    // One column per pixel: a plot laid out for the first time or resized is fetched again.
    if (shownColumns() != m_askedColumns)
        redraw();
}

void MeasurementLogWindow::redraw()
{
    // The column count is kept first so that redrawForNewWidth can tell later whether the plot's
    // width needs a new fetch.
    m_askedColumns = shownColumns();
    // The result arrives asynchronously through LogFetch::fetched and goes to draw.
    m_fetch->start({chosenQuantities(), m_fromMs, m_toMs, m_askedColumns});
}

void MeasurementLogWindow::draw(const LogQuery &query, const LogColumns &columns,
                                const std::vector<LogGap> &gaps)
{
    // The query and columns are kept because showCursor and exportShownRange read them, rather
    // than the list's current ticks.
    m_drawn = query;
    m_drawnColumns = columns;
    std::vector<LogChartSeries> series;
    // columns[i] belongs to query.quantities[i]. The series are named in that same order.
    for (std::size_t i = 0; i < query.quantities.size(); ++i)
        series.push_back({tr(loggedQuantities[query.quantities[i]].name), columns[i]});
    m_chart->setColumns(query.fromMs, query.toMs, query.columns, std::move(series), gaps);
    emit columnsDrawn();
}

void MeasurementLogWindow::zoom(double factor, double at)
{
    const double span = double(m_toMs - m_fromMs);
    // `at` is the pivot's position as a fraction of the range, clamped to 0 to 1. Each edge's
    // distance from the pivot is multiplied by factor. Example: range 0 to 1000, at 0.25, factor 2
    // gives pivot 250 and new range -250 to 1750.
    const double pivot = double(m_fromMs) + span * std::clamp(at, 0.0, 1.0);
    showRange(std::int64_t(pivot - (pivot - double(m_fromMs)) * factor),
              std::int64_t(pivot + (double(m_toMs) - pivot) * factor));
}

void MeasurementLogWindow::pan(double fraction)
{
    // The shift is a fraction of the current length, and a negative fraction moves the range
    // earlier. Example: 0 to 1000 with fraction -0.1 becomes -100 to 900.
    const auto shift = std::int64_t(double(m_toMs - m_fromMs) * fraction);
    showRange(m_fromMs + shift, m_toMs + shift);
}

void MeasurementLogWindow::showCursor(int x)
{
    const std::optional<int> column = m_chart->columnAt(x);
    // Outside the plot's columns the label keeps its previous text.
    if (!column)
        return;
    QStringList texts{QLocale().toString(QDateTime::fromMSecsSinceEpoch(m_chart->timeAt(x)),
                                         QLocale::ShortFormat)};
    if (const LogGap *gap = m_chart->gapAt(*column)) {
        texts << tr("not recorded: %1 cycles from %2 to %3, %4")
                     .arg(gap->cycles)
                     .arg(QLocale().toString(QDateTime::fromMSecsSinceEpoch(gap->fromMs),
                                             QLocale::ShortFormat),
                          QLocale().toString(QDateTime::fromMSecsSinceEpoch(gap->toMs),
                                             QLocale::ShortFormat),
                          gap->reason);
    }
    for (std::size_t i = 0; i < m_drawn.quantities.size(); ++i) {
        // Only a column with values under the mouse, or right beside it, has something to say:
        // the nearest column further off may lie hours away.
        const auto &buckets = m_drawnColumns[i];
        // This assumes each quantity's buckets are sorted by time, and so by column. The search
        // finds the first bucket at column - 1 or later, and the loop scans up to column + 1.
        const auto near = std::lower_bound(
            buckets.begin(), buckets.end(), *column - 1,
            [this](const LogBucket &b, int c) { return m_chart->columnOf(b.timeMs) < c; });
        const LogBucket *shown = nullptr;
        for (auto it = near; it != buckets.end() && m_chart->columnOf(it->timeMs) <= *column + 1;
             ++it) {
            const auto distance = [&](const LogBucket &b) {
                return std::abs(m_chart->columnOf(b.timeMs) - *column);
            };
            // The strict < keeps the earlier bucket on a tie. Example: with the cursor at column
            // 10 and buckets at 9 and 11, the one at 9 is shown.
            if (!shown || distance(*it) < distance(*shown))
                shown = &*it;
        }
        const LoggedQuantity &quantity = loggedQuantities[m_drawn.quantities[i]];
        texts << QStringLiteral("%1 %2").arg(
            tr(quantity.name),
            shown ? QLocale().toString(shown->mean, 'f', quantity.decimals) : tr("no data"));
    }
    m_cursorLabel->setText(texts.join(QStringLiteral("   ")));
}

bool MeasurementLogWindow::exportShownRange(const QString &path, QString *errorText) const
{
    // The export holds the columns last drawn, in the user's locale, which may lag behind the
    // range asked for last.
    return replaceFile(path, measurementLogCsv(m_drawn.quantities, m_drawnColumns, QLocale()),
                       errorText);
}

void MeasurementLogWindow::exportClicked()
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export the measurement log"), QStringLiteral("measurements.csv"),
        tr("Csv files *.csv (*.csv);;All type files *.* (*)"));
    // An empty path means the dialog was cancelled, and nothing is written.
    if (path.isEmpty())
        return;
    QString error;
    if (!exportShownRange(path, &error))
        QMessageBox::critical(this, windowTitle(), error);
}
