#include "measurementlogwindow.h"

#include "loggedquantity.h"
#include "measurementlogcsv.h"
#include "safefile.h"
#include "windowhabits.h"

#include <QAreaSeries>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QGraphicsLineItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr std::int64_t DayMs = 24 * MeasurementLog::HourMs;
// A zoom never shows less than this, so the columns stay wider than one poll cycle.
constexpr std::int64_t ShortestRangeMs = 10 * 60 * 1000;
constexpr double WheelStepZoom = 0.8;
// Pixels between points, on average, from which a series shows its points.
constexpr int SparsePointSpacing = 8;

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

double LogChartView::plotFraction(double x) const
{
    const QRectF plot = chart()->plotArea();
    return plot.width() > 0 ? (mapToScene(QPoint(int(x), 0)).x() - plot.left()) / plot.width()
                            : 0.5;
}

void LogChartView::wheelEvent(QWheelEvent *event)
{
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        emit zoomRequested(std::pow(WheelStepZoom, steps), plotFraction(event->position().x()));
    event->accept();
}

void LogChartView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QChartView::mousePressEvent(event);
    m_dragging = true;
    m_dragX = event->position().x();
    event->accept();
}

void LogChartView::mouseMoveEvent(QMouseEvent *event)
{
    emit cursorMoved(mapToScene(event->position().toPoint()));
    if (!m_dragging)
        return QChartView::mouseMoveEvent(event);
    event->accept();
}

void LogChartView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return QChartView::mouseReleaseEvent(event);
    m_dragging = false;
    const double moved = plotFraction(m_dragX) - plotFraction(event->position().x());
    if (moved != 0)
        emit panRequested(moved);
    event->accept();
}

MeasurementLogWindow::MeasurementLogWindow(MeasurementLog &log, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_log(log)
    , m_quantityList(new QListWidget(this))
    , m_rangeBox(new QComboBox(this))
    , m_fromEdit(new QDateTimeEdit(this))
    , m_toEdit(new QDateTimeEdit(this))
    , m_view(new LogChartView(new QChart, this))
    , m_cursorLabel(new QLabel(this))
    , m_lastStoredMs(log.nowMs())
{
    setObjectName(QStringLiteral("MeasurementLogWindow"));
    setWindowTitle(tr("Measurement log"));
    resize(900, 560);

    m_quantityList->setObjectName(QStringLiteral("QuantityList"));
    for (const LoggedQuantity &quantity : loggedQuantities) {
        auto *item = new QListWidgetItem(tr(quantity.name), m_quantityList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(m_quantityList->count() == 1 ? Qt::Checked : Qt::Unchecked);
    }
    m_quantityList->setMaximumWidth(150);
    connect(m_quantityList, &QListWidget::itemChanged, this, &MeasurementLogWindow::redraw);

    m_rangeBox->setObjectName(QStringLiteral("RangeBox"));
    m_rangeBox->addItems({tr("Last hour"), tr("Last day"), tr("Last week"), tr("Last month"),
                          tr("Last year"), tr("From - to")});
    m_fromEdit->setObjectName(QStringLiteral("FromEdit"));
    m_toEdit->setObjectName(QStringLiteral("ToEdit"));
    for (QDateTimeEdit *edit : {m_fromEdit, m_toEdit}) {
        edit->setCalendarPopup(true);
        connect(edit, &QDateTimeEdit::editingFinished, this, [this] {
            if (m_rangeBox->currentIndex() == FromTo)
                applyRangeChoice();
        });
    }
    m_rangeBox->setCurrentIndex(LastDay);
    connect(m_rangeBox, &QComboBox::currentIndexChanged, this,
            &MeasurementLogWindow::applyRangeChoice);

    m_view->setObjectName(QStringLiteral("LogChart"));
    m_view->setMouseTracking(true);
    m_view->chart()->legend()->setAlignment(Qt::AlignBottom);
    connect(m_view, &LogChartView::zoomRequested, this, &MeasurementLogWindow::zoom);
    connect(m_view, &LogChartView::panRequested, this, &MeasurementLogWindow::pan);
    connect(m_view, &LogChartView::cursorMoved, this, &MeasurementLogWindow::showCursor);
    connect(m_view->chart(), &QChart::plotAreaChanged, this,
            &MeasurementLogWindow::redrawForNewWidth);
    m_cursorLine = m_view->chart()->scene()->addLine(QLineF(), QPen(Qt::darkGray, 0, Qt::DashLine));
    m_cursorLine->setZValue(10);
    m_cursorLine->hide();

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
    body->addWidget(m_view, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addLayout(body, 1);
    layout->addWidget(m_cursorLabel);

    connect(&m_log, &MeasurementLog::cycleStored, this, &MeasurementLogWindow::followNewValues);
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

void MeasurementLogWindow::followNewValues(std::int64_t storedAtMs)
{
    // A range that takes in the newest values moves on with them, unless dates were chosen.
    const bool showsNewest = m_toMs > m_lastStoredMs;
    m_lastStoredMs = storedAtMs;
    if (showsNewest && m_rangeBox->currentIndex() != FromTo) {
        const std::int64_t end = storedAtMs + 1;
        showRange(end - (m_toMs - m_fromMs), end);
    }
}

void MeasurementLogWindow::showRange(std::int64_t fromMs, std::int64_t toMs)
{
    if (toMs - fromMs < ShortestRangeMs) {
        const std::int64_t middle = fromMs + (toMs - fromMs) / 2;
        fromMs = middle - ShortestRangeMs / 2;
        toMs = fromMs + ShortestRangeMs;
    }
    m_fromMs = fromMs;
    m_toMs = toMs;
    for (auto [edit, ms] : {std::pair(m_fromEdit, fromMs), std::pair(m_toEdit, toMs)}) {
        const QSignalBlocker block(edit);
        edit->setDateTime(QDateTime::fromMSecsSinceEpoch(ms));
    }
    redraw();
}

std::vector<std::size_t> MeasurementLogWindow::chosenQuantities() const
{
    std::vector<std::size_t> chosen;
    for (int row = 0; row < m_quantityList->count(); ++row) {
        if (m_quantityList->item(row)->checkState() == Qt::Checked)
            chosen.push_back(std::size_t(row));
    }
    return chosen;
}

int MeasurementLogWindow::shownColumns() const
{
    // Before the first layout the view's width stands in for the plot's.
    const QRectF plot = m_view->chart()->plotArea();
    return std::max(1, int(plot.width() > 0 ? plot.width() : m_view->width()));
}

void MeasurementLogWindow::redrawForNewWidth(const QRectF &plot)
{
    // One column per pixel: a plot laid out for the first time or resized is drawn again, on
    // the next turn of the event loop so a resize in progress costs one drawing. Changes of a
    // few pixels, as when new axis labels take another width, are left alone.
    const int columns = std::max(1, int(plot.width()));
    if (m_redrawQueued || std::abs(columns - m_drawnColumns) * 50 <= m_drawnColumns)
        return;
    m_redrawQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_redrawQueued = false;
            redraw();
        },
        Qt::QueuedConnection);
}

void MeasurementLogWindow::redraw()
{
    QChart *chart = m_view->chart();
    // The chart deletes the series it holds, and lets go of its axes without deleting them.
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }

    m_shownQuantities = chosenQuantities();
    const int columns = shownColumns();
    m_drawnColumns = columns;
    m_shownBuckets = m_log.buckets(m_shownQuantities, m_fromMs, m_toMs, columns);
    // With a point in nearly every other pixel column, smooth edges change little to the eye
    // but double the time a jagged band takes to draw.
    std::size_t densest = 0;
    for (const auto &buckets : m_shownBuckets)
        densest = std::max(densest, buckets.size());
    m_view->setRenderHint(QPainter::Antialiasing, densest * 2 < std::size_t(columns));

    auto *timeAxis = new QDateTimeAxis(chart);
    timeAxis->setFormat(m_toMs - m_fromMs > 2 * DayMs ? QStringLiteral("dd.MM.yy")
                                                      : QStringLiteral("dd.MM. HH:mm"));
    timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(m_fromMs),
                       QDateTime::fromMSecsSinceEpoch(m_toMs));
    chart->addAxis(timeAxis, Qt::AlignBottom);

    for (std::size_t i = 0; i < m_shownQuantities.size(); ++i) {
        const QString name = tr(loggedQuantities[m_shownQuantities[i]].name);
        QList<QPointF> lows;
        QList<QPointF> highs;
        QList<QPointF> means;
        double low = std::numeric_limits<double>::max();
        double high = std::numeric_limits<double>::lowest();
        for (const LogBucket &bucket : m_shownBuckets[i]) {
            const auto x = qreal(bucket.timeMs);
            lows.append({x, bucket.minimum});
            highs.append({x, bucket.maximum});
            means.append({x, bucket.mean});
            low = std::min(low, bucket.minimum);
            high = std::max(high, bucket.maximum);
        }
        // The band owns its edges, so they go with it. Each series is filled at once: a series
        // redraws itself after every point appended to it.
        auto *band = new QAreaSeries;
        band->setUpperSeries(new QLineSeries(band));
        band->setLowerSeries(new QLineSeries(band));
        band->upperSeries()->replace(highs);
        band->lowerSeries()->replace(lows);
        auto *mean = new QLineSeries;
        mean->replace(means);
        // A line between points far apart says little, and one point alone draws nothing.
        mean->setPointsVisible(means.size() * SparsePointSpacing < columns);
        band->setName(tr("%1 min - max").arg(name));
        mean->setName(name);
        chart->addSeries(band);
        chart->addSeries(mean);
        QColor color = mean->color();
        color.setAlpha(60);
        band->setColor(color);
        // No outline: over a jagged band, stroking it took twice as long as all the rest of
        // the drawing, and adds nothing to a fill of the same colour.
        band->setPen(Qt::NoPen);

        auto *valueAxis = new QValueAxis(chart);
        valueAxis->setTitleText(name);
        if (low <= high) {
            const double margin = std::max((high - low) * 0.05, 0.01);
            valueAxis->setRange(low - margin, high + margin);
        }
        chart->addAxis(valueAxis, i % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
        for (QAbstractSeries *series :
             {static_cast<QAbstractSeries *>(band), static_cast<QAbstractSeries *>(mean)}) {
            series->attachAxis(timeAxis);
            series->attachAxis(valueAxis);
        }
    }
}

void MeasurementLogWindow::zoom(double factor, double at)
{
    const double span = double(m_toMs - m_fromMs);
    const double pivot = double(m_fromMs) + span * std::clamp(at, 0.0, 1.0);
    showRange(std::int64_t(pivot - (pivot - double(m_fromMs)) * factor),
              std::int64_t(pivot + (double(m_toMs) - pivot) * factor));
}

void MeasurementLogWindow::pan(double fraction)
{
    const auto shift = std::int64_t(double(m_toMs - m_fromMs) * fraction);
    showRange(m_fromMs + shift, m_toMs + shift);
}

void MeasurementLogWindow::showCursor(QPointF position)
{
    const QRectF plot = m_view->chart()->plotArea();
    if (!plot.contains(position) || plot.width() <= 0) {
        m_cursorLine->hide();
        return;
    }
    m_cursorLine->setLine(QLineF(position.x(), plot.top(), position.x(), plot.bottom()));
    m_cursorLine->show();
    const auto timeMs = m_fromMs + std::int64_t(double(m_toMs - m_fromMs) *
                                                (position.x() - plot.left()) / plot.width());
    QStringList texts{
        QLocale().toString(QDateTime::fromMSecsSinceEpoch(timeMs), QLocale::ShortFormat)};
    for (std::size_t i = 0; i < m_shownQuantities.size(); ++i) {
        const auto &buckets = m_shownBuckets[i];
        if (buckets.empty())
            continue;
        const auto nearest = std::min_element(
            buckets.begin(), buckets.end(), [timeMs](const LogBucket &a, const LogBucket &b) {
                return std::abs(a.timeMs - timeMs) < std::abs(b.timeMs - timeMs);
            });
        const LoggedQuantity &quantity = loggedQuantities[m_shownQuantities[i]];
        texts << QStringLiteral("%1 %2").arg(
            tr(quantity.name), QLocale().toString(nearest->mean, 'f', quantity.decimals));
    }
    m_cursorLabel->setText(texts.join(QStringLiteral("   ")));
}

bool MeasurementLogWindow::exportShownRange(const QString &path, QString *errorText) const
{
    return replaceFile(path, measurementLogCsv(m_shownQuantities, m_shownBuckets, QLocale()),
                       errorText);
}

void MeasurementLogWindow::exportClicked()
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export the measurement log"), QStringLiteral("measurements.csv"),
        tr("Csv files *.csv (*.csv);;All type files *.* (*)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!exportShownRange(path, &error))
        QMessageBox::critical(this, windowTitle(), error);
}
