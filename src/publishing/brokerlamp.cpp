/*
 * Shows the broker's link as a lamp and a short label: setStatus turns a BrokerState and reason
 * into a few words and a lamp colour, cuts the words to fit, and puts the whole status text in
 * both tool tips. The constructor calls it once, so the widget starts as off rather than blank.
 */
#include "brokerlamp.h"

#include "ledlamp.h"
#include "linklampcolors.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

// A long reason is cut off here; the tool tip holds it whole.
constexpr int LongestTextPixels = 320;

} // namespace

BrokerLamp::BrokerLamp(QWidget *parent)
    : QWidget(parent)
    , m_lamp(new LedLamp(this))
    , m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("BrokerLamp"));
    m_lamp->setObjectName(QStringLiteral("LinkLampMQTT"));
    m_lamp->setOffColor(QColor::fromRgba(LinkLampOff));
    // The lamp is fixed at its size hint, so the layout gives any spare width to the label.
    m_lamp->setFixedSize(m_lamp->sizeHint());
    m_label->setObjectName(QStringLiteral("BrokerStatus"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_lamp);
    layout->addWidget(m_label);
    setStatus(BrokerState::Off, {}, {});
}

void BrokerLamp::setStatus(BrokerState state, const QString &text, const QString &reason)
{
    QString words;
    // Off keeps this colour, and the lamp is also switched off below.
    QRgb color = LinkLampOff;
    switch (state) {
    case BrokerState::Off:
        words = reason.isEmpty() ? tr("MQTT off") : tr("MQTT off: %1").arg(reason);
        break;
    case BrokerState::Connecting:
        words = tr("MQTT connecting");
        color = LinkLampConnecting;
        break;
    case BrokerState::Connected:
        // Connected, but the broker refuses some of what goes out.
        words = reason.isEmpty() ? tr("MQTT connected") : tr("MQTT: %1").arg(reason);
        // A non-empty reason means the broker refused something, so the lamp turns to the failing
        // colour while still lit.
        color = reason.isEmpty() ? LinkLampOn : LinkLampFailing;
        break;
    case BrokerState::Retrying:
        words = tr("MQTT retrying: %1").arg(reason);
        color = LinkLampFailing;
        break;
    }
    m_lamp->setOnColor(QColor::fromRgba(color));
    m_lamp->setOn(state != BrokerState::Off);
    m_label->setText(m_label->fontMetrics().elidedText(words, Qt::ElideRight, LongestTextPixels));
    // An empty text means no broker is set, so the tool tip says where to set one.
    const QString whole = text.isEmpty() ? tr("No MQTT broker is set: Tools > MQTT publishing... "
                                              "names one.")
                                         : text;
    m_label->setToolTip(whole);
    m_lamp->setToolTip(whole);
}
