#include "valuepanel.h"

#include "measuredvalues.h"
#include "verticalscale.h"

#include <algorithm>

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>

std::vector<Gauge> gaugesOf(Device device, bool enlarged)
{
    std::vector<Gauge> gauges;
    for (const MeasuredValue &value : measuredValues) {
        if (value.device != device)
            continue;
        gauges.push_back(
            {value.chart, value.label,
             QLatin1StringView(enlarged && value.enlargedHeading ? value.enlargedHeading
                                                                 : value.heading),
             QLatin1StringView(value.placeholder), enlarged || value.inMainWindow});
    }
    // Scales are numbered from left to right.
    std::ranges::sort(gauges, {}, &Gauge::chart);
    return gauges;
}

ValuePanel::ValuePanel(std::span<const Gauge> gauges, int valuePointSize, int scalePointSize,
                       QWidget *parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setVerticalSpacing(2);

    QFont headingFont(QStringLiteral("Arial"));
    headingFont.setPointSize(scalePointSize + 1);
    headingFont.setBold(true);
    QFont scaleFont(QStringLiteral("Arial"));
    scaleFont.setPointSize(scalePointSize);
    QFont valueFont(QStringLiteral("Arial"));
    valueFont.setPointSize(valuePointSize);

    int column = 0;
    for (const Gauge &gauge : gauges) {
        auto *heading = new QLabel(gauge.heading, this);
        heading->setAlignment(Qt::AlignCenter);
        heading->setFont(headingFont);

        auto *scale = new VerticalScale(this);
        scale->setObjectName(QStringLiteral("Chart%1").arg(gauge.chart));
        scale->setFont(scaleFont);

        auto *value = new QLabel(gauge.placeholder, this);
        value->setObjectName(QStringLiteral("Label%1").arg(gauge.label));
        value->setAlignment(Qt::AlignCenter);
        value->setFont(valueFont);
        setTextColor(value, ValueColor);

        for (QWidget *widget : {static_cast<QWidget *>(heading), static_cast<QWidget *>(scale),
                                static_cast<QWidget *>(value)})
            widget->setVisible(gauge.visible);

        layout->addWidget(heading, 0, column);
        layout->addWidget(scale, 1, column);
        layout->addWidget(value, 2, column);
        layout->setRowStretch(1, 1);
        m_scales.emplace(gauge.chart, scale);
        m_labels.emplace(gauge.label, value);
        ++column;
    }
}

VerticalScale *ValuePanel::scale(int chart) const
{
    const auto found = m_scales.find(chart);
    return found == m_scales.end() ? nullptr : found->second;
}

QLabel *ValuePanel::valueLabel(int label) const
{
    const auto found = m_labels.find(label);
    return found == m_labels.end() ? nullptr : found->second;
}

void ValuePanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QFrame::mouseReleaseEvent(event);
}

void setTextColor(QLabel *label, QRgb color)
{
    // Every display tick sets the colours again; only a change repaints.
    if (textColor(label) == color)
        return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(color));
    label->setPalette(palette);
}

QRgb textColor(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText).rgba();
}
