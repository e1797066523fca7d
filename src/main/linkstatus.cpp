/*
 * Tracks the two links through a map of losses keyed by device and two flags for whether each link
 * is up. lost() records a loss and marks its link down. update() takes both flags as they are now
 * and drops the losses whose link is up again. state, the two staleness checks and message derive
 * everything from that map and the flags.
 */
#include "linkstatus.h"

#include <QCoreApplication>

void LinkStatus::lost(Device device, const QDateTime &when, const QString &where)
{
    // A second loss of the same device replaces the first one's time and place.
    m_losses[device] = {when, where};
    if (device == Device::Meter)
        m_meterPortOpen = false;
    else
        m_lanConnected = false;
}

void LinkStatus::update(bool meterPortOpen, bool lanConnected)
{
    m_meterPortOpen = meterPortOpen;
    m_lanConnected = lanConnected;
    // Runs after both flags are set, so isUp sees the new values: a loss stays only while its link
    // is still down.
    std::erase_if(m_losses, [this](const auto &loss) { return isUp(loss.first); });
}

bool LinkStatus::isUp(Device device) const
{
    return device == Device::Meter ? m_meterPortOpen : m_lanConnected;
}

LinkStatus::State LinkStatus::state(Device device) const
{
    // A recorded loss reports Lost even though its link flag is already false.
    if (m_losses.contains(device))
        return State::Lost;
    return isUp(device) ? State::Up : State::Down;
}

bool LinkStatus::meterValuesStale() const
{
    // For example, a controller loss with the meter's port closed and the network down makes the
    // meter's values stale as well; if either link is up, they are not stale.
    return !m_losses.empty() && !m_meterPortOpen && !m_lanConnected;
}

bool LinkStatus::controllerValuesStale() const
{
    return m_losses.contains(Device::Controller);
}

QString LinkStatus::message(const QLocale &locale) const
{
    QStringList sentences;
    // std::map iterates in Device order, so the sentences always come in the same order however
    // the losses arrived.
    for (const auto &[device, loss] : m_losses) {
        const QString text =
            device == Device::Meter
                ? QCoreApplication::translate("LinkStatus", "VELM link lost at %1 (%2).")
                : QCoreApplication::translate("LinkStatus", "DOVIK link lost at %1 (%2).");
        sentences.append(text.arg(locale.toString(loss.when, QLocale::ShortFormat), loss.where));
    }
    return sentences.join(u' ');
}
