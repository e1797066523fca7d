/*
 * Builds rows of gauges and keeps them current. gaugesOf turns the measuredValues table into Gauge
 * descriptions for one device, and ValuePanel lays each gauge out as a column of heading,
 * VerticalScale and value label. The panel indexes scales by chart number and value views by label
 * number, and each setter looks its label up there, doing nothing for a number the panel does not
 * carry. The colour stored in a ValueView by setValueLook is what endHighlights restores when the
 * single-shot timer fires, so highlight and setValueLook share that state. The free helpers
 * compare before they set, so repeated calls with the same look cost no repaint.
 */
#include "valuepanel.h"

#include "measuredvalues.h"
#include "verticalscale.h"

#include <algorithm>
#include <utility>

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

std::vector<Gauge> gaugesOf(Device device, bool enlarged)
{
    std::vector<Gauge> gauges;
    for (const MeasuredValue &value : measuredValues) {
        if (value.device != device)
            continue;
        // The enlarged heading is used only when enlarged and the value has one; enlarged, every
        // gauge is visible, otherwise only those marked inMainWindow.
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
    // Enter or Space opens what a click opens, so the panels are reachable by keyboard.
    setFocusPolicy(Qt::StrongFocus);
    m_highlightEnd.setParent(this);
    m_highlightEnd.setObjectName(QStringLiteral("HighlightEnd"));
    // Single-shot and restarted by each highlight() call, so it fires HighlightMs after the most
    // recent highlight.
    m_highlightEnd.setSingleShot(true);
    m_highlightEnd.setInterval(HighlightMs);
    connect(&m_highlightEnd, &QTimer::timeout, this, &ValuePanel::endHighlights);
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
        scale->setAutoFillBackground(true);

        auto *value = new QLabel(gauge.placeholder, this);
        value->setObjectName(QStringLiteral("Label%1").arg(gauge.label));
        value->setAlignment(Qt::AlignCenter);
        value->setFont(valueFont);
        setTextColor(value, ValueColor);
        // Opaque, so that a highlight or a new value repaints the label alone rather than
        // the panel and the window behind it too.
        value->setAutoFillBackground(true);

        // Hidden gauges still get widgets and map entries, so lookups and setters work on them
        // too; only their visibility differs.
        for (QWidget *widget : {static_cast<QWidget *>(heading), static_cast<QWidget *>(scale),
                                static_cast<QWidget *>(value)})
            widget->setVisible(gauge.visible);

        layout->addWidget(heading, 0, column);
        layout->addWidget(scale, 1, column);
        layout->addWidget(value, 2, column);
        // Row 1 holds the scales and takes all spare height; each gauge sets the same stretch
        // again.
        layout->setRowStretch(1, 1);
        m_scales.emplace(gauge.chart, scale);
        m_values.emplace(gauge.label, ValueView{value, scale});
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
    const auto found = m_values.find(label);
    return found == m_values.end() ? nullptr : found->second.label;
}

void ValuePanel::setValueText(int label, const QString &text)
{
    const auto found = m_values.find(label);
    // Comparing first skips setText, and with it a repaint, when a tick brings the same text.
    if (found != m_values.end() && found->second.label->text() != text)
        found->second.label->setText(text);
}

void ValuePanel::setValueLook(int label, QRgb color, bool stale, const QString &staleTip)
{
    const auto found = m_values.find(label);
    if (found == m_values.end())
        return;
    ValueView &view = found->second;
    // The tip is reduced to empty while not stale, so a different staleTip on a fresh value does
    // not count as a change.
    const QString tip = stale ? staleTip : QString();
    // An unchanged look returns before the highlight flag is touched, so a running flash goes on.
    if (view.color == color && view.stale == stale && view.staleTip == tip)
        return;
    view.color = color;
    view.stale = stale;
    view.staleTip = tip;
    // A new look shows at once, a link lost during the flash included.
    view.highlighted = false;
    setStaleLook(view.label, color, stale, tip);
    view.scale->setDimmed(stale);
}

void ValuePanel::highlight(int label)
{
    const auto found = m_values.find(label);
    if (found == m_values.end())
        return;
    // The flag lets endHighlights restore only the labels it recoloured.
    found->second.highlighted = true;
    setTextColor(found->second.label, HighlightColor);
    m_highlightEnd.start();
}

bool ValuePanel::highlighted(int label) const
{
    const auto found = m_values.find(label);
    return found != m_values.end() && found->second.highlighted;
}

void ValuePanel::endHighlights()
{
    for (auto &[label, view] : m_values) {
        // exchange yields the old flag and clears it, so each highlighted label is restored to
        // view.color once, and the others are left alone.
        if (std::exchange(view.highlighted, false))
            setTextColor(view.label, view.color);
    }
}

void ValuePanel::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must fall inside the panel, so a press that is dragged off and released outside
    // emits nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QFrame::mouseReleaseEvent(event);
}

void ValuePanel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Auto-repeat events are accepted but ignored, so holding the key emits clicked() once per
        // press.
        if (!event->isAutoRepeat())
            emit clicked();
        event->accept();
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}

void ValuePanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (!hasFocus())
        return;
    // An outline only: the style's focus rectangle may tint the area it frames, which the
    // panel's opaque labels and scales would then show as boxes.
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // Inset so that the 2-pixel outline stays within the contents rectangle.
    painter.drawRect(contentsRect().adjusted(1, 1, -2, -2));
}

void setTextColor(QLabel *label, QRgb color)
{
    // Every display tick sets the colours again; only a change repaints.
    if (textColor(label) == color)
        return;
    QPalette palette = label->palette();
    // fromRgba keeps the alpha byte of the QRgb value.
    palette.setColor(QPalette::WindowText, QColor::fromRgba(color));
    label->setPalette(palette);
}

QRgb textColor(const QLabel *label)
{
    // Returned as rgba so that it compares directly with the QRgb values passed to setTextColor.
    return label->palette().color(QPalette::WindowText).rgba();
}

void setStaleLook(QLabel *label, QRgb color, bool stale, const QString &staleTip)
{
    setTextColor(label, color);
    // Font and tool tip are compared before they are set, like the colour, so an unchanged look
    // repaints nothing.
    if (label->font().italic() != stale) {
        QFont font = label->font();
        font.setItalic(stale);
        label->setFont(font);
    }
    // Not stale means no tool tip, whatever staleTip holds.
    const QString tip = stale ? staleTip : QString();
    if (label->toolTip() != tip)
        label->setToolTip(tip);
}
