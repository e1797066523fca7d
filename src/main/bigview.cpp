/*
 * Sets up an enlarged top-level window around a ValuePanel with large fonts, and applies the
 * aquarium type's background and scale ranges when built and again whenever the window becomes
 * active. The type is read through the supplied function on each of these calls, so the view uses
 * the type current at that moment. The two subclasses differ only in caption and gauges.
 */
#include "bigview.h"

#include "aquariumstyle.h"
#include "measuredvalues.h"
#include "verticalscale.h"
#include "windowhabits.h"

#include <QEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int BigValuePointSize = 32;
constexpr int BigScalePointSize = 16;

} // namespace

// Qt::Window makes the view a separate top-level window while the main window stays its parent.
BigView::BigView(const QString &caption, std::span<const Gauge> gauges, TypeSource aquariumType,
                 QWidget *mainWindow)
    : QWidget(mainWindow, Qt::Window)
    , m_panel(new ValuePanel(gauges, BigValuePointSize, BigScalePointSize, this))
    , m_aquariumType(std::move(aquariumType))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(caption);
    setAutoFillBackground(true);
    // Enter here means the focused "Back" button, not the panel.
    m_panel->setFocusPolicy(Qt::NoFocus);

    auto *back = new QPushButton(tr("Back"), this);
    back->setObjectName(QStringLiteral("SpeedButton1"));
    connect(back, &QPushButton::clicked, this, &BigView::goBack);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_panel, 1);
    layout->addWidget(back, 0, Qt::AlignRight);
    // Width grows by 150 pixels per gauge; three gauges give 3 × 150 + 40 = 490.
    resize(int(gauges.size()) * 150 + 40, 560);
    (new WindowHabits(this))->setCloseButton(back);
    showAquariumType();
}

void BigView::showAquariumType()
{
    const std::uint8_t type = m_aquariumType();
    applyBackground(this, type);
    // Only values whose chart has a scale in this panel are set up; the others are skipped.
    for (const MeasuredValue &value : measuredValues) {
        if (VerticalScale *scale = m_panel->scale(value.chart)) {
            const ScaleSetup setup = enlargedScaleSetup(value, type);
            scale->setRange(setup.minimum, setup.maximum);
            scale->setStep(setup.step);
            scale->setValueFormat(setup.format);
        }
    }
}

void BigView::goBack()
{
    close();
}

void BigView::changeEvent(QEvent *event)
{
    // Re-applying on activation picks up a type that changed while another window was active.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        showAquariumType();
    QWidget::changeEvent(event);
}

MeterBigView::MeterBigView(TypeSource aquariumType, QWidget *mainWindow)
    : BigView(tr("VELM Parameters"), gaugesOf(Device::Meter, true), std::move(aquariumType),
              mainWindow)
{}

ControllerBigView::ControllerBigView(TypeSource aquariumType, QWidget *mainWindow)
    : BigView(tr("DOVIK Parameters"), gaugesOf(Device::Controller, true), std::move(aquariumType),
              mainWindow)
{}
