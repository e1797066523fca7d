/*
 * Tracks each device's link state, whether it is up, since when, where, and how many poll cycles
 * in a row it went unanswered. Commands report through connected, closed and lost; each poll cycle
 * reports through cycleEnded, and update takes whether the port and the LAN link are open. message
 * turns each link that is Lost, Silent or Closed into one translated sentence.
 */
#include "linkstatus.h"

#include <QCoreApplication>

namespace {

// Unanswered poll cycles in a row after which a device counts as not answering.
constexpr int SilentCycles = 2;

QString tr(const char *text)
{
    // Translates under the "LinkStatus" context.
    return QCoreApplication::translate("LinkStatus", text);
}

} // namespace

void LinkStatus::connected(Device device)
{
    Link &state = link(device);
    state.state = State::Up;
    state.up = true;
    // Restarting the count gives a fresh link two full cycles before it can turn Silent.
    state.unanswered = 0;
}

void LinkStatus::closed(Device device, const QDateTime &when, Closing why)
{
    Link &state = link(device);
    // `up` is left as it is. update never moves a link out of Closed; only connected() or a cycle
    // the device answers does.
    state.state = State::Closed;
    state.since = when;
    state.closing = why;
    state.unanswered = 0;
}

void LinkStatus::lost(Device device, const QDateTime &when, const QString &where)
{
    Link &state = link(device);
    state.state = State::Lost;
    // With `up` false, cycleEnded skips the link until update finds it open again and turns Lost
    // back to Up.
    state.up = false;
    state.since = when;
    state.where = where;
    state.unanswered = 0;
}

void LinkStatus::cycleEnded(const QDateTime &when, bool meterAnswered, bool controllerAnswered)
{
    for (auto &[device, state] : m_links) {
        // Only links that are up count; a down link neither answers nor misses a cycle.
        if (!state.up)
            continue;
        const bool answered = device == Device::Meter ? meterAnswered : controllerAnswered;
        if (answered) {
            // An answer brings even a Closed or Silent link back to Up.
            state.state = State::Up;
            state.lastAnswer = when;
            state.unanswered = 0;
        } else if (state.state != State::Closed && ++state.unanswered >= SilentCycles &&
                   state.state != State::Silent) {
            state.state = State::Silent;
            state.since = state.lastAnswer.isValid() ? state.lastAnswer : when;
        }
    }
}

void LinkStatus::update(bool meterPortOpen, bool lanConnected)
{
    for (auto &[device, state] : m_links) {
        const bool up = device == Device::Meter ? meterPortOpen : lanConnected;
        // A link coming up leaves Closed as it is, and a link going down turns only Up or Silent
        // into Down, so Lost and Closed keep their sentence across updates.
        if (up && !state.up && state.state != State::Closed)
            state.state = State::Up;
        else if (!up && (state.state == State::Up || state.state == State::Silent))
            state.state = State::Down;
        if (!up)
            state.unanswered = 0;
        state.up = up;
    }
}

LinkStatus::State LinkStatus::state(Device device) const
{
    return link(device).state;
}

QString LinkStatus::message(const QLocale &locale, const QString &meterPlace,
                            const QString &controllerPlace) const
{
    QStringList sentences;
    for (const auto &[device, state] : m_links) {
        const bool meter = device == Device::Meter;
        // Each state that prints the time has set `since` before.
        const QString when = locale.toString(state.since, QLocale::ShortFormat);
        switch (state.state) {
        case State::Down:
        case State::Up:
            break;
        case State::Lost:
            sentences.append(
                (meter ? tr("VELM link lost at %1 (%2).") : tr("DOVIK link lost at %1 (%2)."))
                    .arg(when, state.where));
            break;
        case State::Silent:
            // A silent link names the place passed in now; a lost link names the place stored by
            // lost().
            sentences.append((meter ? tr("VELM is not answering since %1 (%2).")
                                    : tr("DOVIK is not answering since %1 (%2)."))
                                 .arg(when, meter ? meterPlace : controllerPlace));
            break;
        case State::Closed:
            // The AfterMeterRead sentence names the controller whichever device's entry holds it.
            if (state.closing == Closing::AfterMeterRead) {
                sentences.append(tr("DOVIK was disconnected at %1 when the VELM outputs were "
                                    "loaded; choose Connect to DOVIK System to connect again.")
                                     .arg(when));
            } else {
                sentences.append((meter ? tr("Disconnected from VELM at %1.")
                                        : tr("Disconnected from DOVIK at %1."))
                                     .arg(when));
            }
            break;
        }
    }
    // Sentences are joined by single spaces; with none, the result is empty.
    return sentences.join(u' ');
}
