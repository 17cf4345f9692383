/*
 * Moves a game link's state along one constant table. find picks the row for a state and an event:
 * Begin and Leave come from two per-state arrays indexed by the state's value, and every other
 * event from a linear scan of kTable. handle applies the row. It adjusts the back-off and the time
 * the character came back, and changes the state, emitting stateChanged only on a real change. It
 * then starts the retry wait after Lose or RetryLater, while a one-second countdown timer turns
 * the time left into whole seconds.
 */
#include "gamelink.h"

#include <array>

namespace {

using State = GameLink::State;
using Event = GameLink::Event;
using Action = GameLink::Action;

// Begin and Leave hold in every state; they are handled before the table.
constexpr std::array kTable {
    // The first connection of a selection. A fault leaves its link open: a
    // character that still arrives on it opens the game.
    GameLink::Transition { State::Connecting, Event::Arrived, State::Connected, Action::Open },
    GameLink::Transition { State::Connecting, Event::Fault, State::Failed, Action::FailAttempt },
    GameLink::Transition {
        State::Connecting, Event::ServerError, State::Failed, Action::FailAttempt },
    GameLink::Transition { State::Connecting, Event::TimedOut, State::Failed, Action::FailAttempt },
    GameLink::Transition { State::Connecting, Event::Closed, State::Failed, Action::FailAttempt },
    GameLink::Transition {
        State::Connecting, Event::ClosedWithReason, State::Failed, Action::FailAttempt },

    GameLink::Transition { State::Failed, Event::Arrived, State::Connected, Action::Open },
    GameLink::Transition { State::Failed, Event::Fault, State::Failed, Action::FailAttempt },
    GameLink::Transition { State::Failed, Event::ServerError, State::Failed, Action::FailAttempt },

    // In play.
    GameLink::Transition { State::Connected, Event::Fault, State::Connected, Action::Report },
    GameLink::Transition { State::Connected, Event::ServerError, State::Connected, Action::Report },
    GameLink::Transition { State::Connected, Event::Closed, State::Reconnecting, Action::Lose },
    GameLink::Transition {
        State::Connected, Event::ClosedWithReason, State::Offline, Action::LoseWithReason },

    // Making it again. Only the server's own word turns the character away;
    // anything else is a try that failed.
    GameLink::Transition { State::Reconnecting, Event::Arrived, State::Connected, Action::Back },
    GameLink::Transition {
        State::Reconnecting, Event::Fault, State::Reconnecting, Action::RetryLater },
    GameLink::Transition {
        State::Reconnecting, Event::ServerError, State::Offline, Action::GiveUp },
    GameLink::Transition {
        State::Reconnecting, Event::TimedOut, State::Reconnecting, Action::RetryLater },
    GameLink::Transition {
        State::Reconnecting, Event::Closed, State::Reconnecting, Action::RetryLater },
    GameLink::Transition {
        State::Reconnecting, Event::ClosedWithReason, State::Reconnecting, Action::RetryLater },
    GameLink::Transition { State::Reconnecting, Event::RetryDue, State::Reconnecting, Action::Try },
    GameLink::Transition { State::Reconnecting, Event::RetryNow, State::Reconnecting, Action::Try },

    GameLink::Transition { State::Offline, Event::RetryNow, State::Reconnecting, Action::Try },
};

// The six rows follow the State enum's order, so the row at index i is the one whose from state
// has value i; find indexes by that, so a new State needs a row here and a larger array.
constexpr std::array<GameLink::Transition, 6> everyState(Event event, State to, Action action)
{
    return { GameLink::Transition { State::Idle, event, to, action },
        GameLink::Transition { State::Connecting, event, to, action },
        GameLink::Transition { State::Failed, event, to, action },
        GameLink::Transition { State::Connected, event, to, action },
        GameLink::Transition { State::Reconnecting, event, to, action },
        GameLink::Transition { State::Offline, event, to, action } };
}

constexpr auto kBegin = everyState(Event::Begin, State::Connecting, Action::Start);
constexpr auto kLeave = everyState(Event::Leave, State::Idle, Action::Stop);

} // namespace

const GameLink::Transition *GameLink::find(State from, Event event)
{
    // Begin and Leave are answered in any state without scanning the table.
    if (event == Event::Begin)
        return &kBegin[size_t(from)];
    if (event == Event::Leave)
        return &kLeave[size_t(from)];
    // The first row matching the pair wins; a pair with no row gives null, and the caller ignores
    // the event.
    for (const Transition &row : kTable) {
        if (row.from == from && row.event == event)
            return &row;
    }
    return nullptr;
}

GameLink::GameLink(SessionClock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &SessionTimer::timeout, this, &GameLink::retryDue);
    m_countdownTimer.setInterval(1000);
    connect(&m_countdownTimer, &SessionTimer::timeout, this, &GameLink::updateCountdown);
}

const GameLink::Transition *GameLink::handle(Event event)
{
    const Transition *row = find(m_state, event);
    if (!row)
        return nullptr;
    // Read once so that Back and Lose measure against the same clock.
    const qint64 now = m_clock->nowMs();
    switch (row->action) {
    // A fresh session drops any wait, the attempt count and the time of the last return.
    case Action::Start:
        stopWaiting();
        m_backoff.reset();
        m_backAt = -1;
        break;
    case Action::Back:
        m_backAt = now;
        break;
    case Action::Lose:
    // A loss resets the back-off only if the link was never a return (m_backAt < 0, opened by
    // Open) or the return held. Example: back at 5000 ms and lost at 12000 ms gives 7000 < 10000,
    // so attempts keep counting and the next wait doubles. Lost at 16000 ms, the count resets and
    // the wait starts near one second.
    case Action::LoseWithReason:
        // Back only briefly: the return did not hold, so it was a failed try.
        if (m_backAt < 0 || now - m_backAt >= kSteadyLinkMs)
            m_backoff.reset();
        m_backAt = -1;
        break;
    case Action::Try:
    case Action::Stop:
        stopWaiting();
        break;
    default:
        break;
    }
    // A row that keeps the state, such as Report or RetryLater, emits nothing.
    if (row->to != m_state) {
        m_state = row->to;
        emit stateChanged();
    }
    // Only these two actions wait before the next try; Try and Stop cleared any wait above.
    if (row->action == Action::Lose || row->action == Action::RetryLater)
        scheduleRetry();
    return row;
}

void GameLink::scheduleRetry()
{
    // nextDelayMs counts this attempt, so attempts() grows by one with each wait scheduled.
    m_retryTimer.start(m_backoff.nextDelayMs());
    m_countdownTimer.start();
    // Shows the countdown at once instead of a second later.
    updateCountdown();
}

void GameLink::stopWaiting()
{
    m_retryTimer.stop();
    m_countdownTimer.stop();
    // Already 0: no signal for a value that did not change.
    if (m_reconnectInSeconds == 0)
        return;
    m_reconnectInSeconds = 0;
    emit reconnectInSecondsChanged();
}

void GameLink::updateCountdown()
{
    // Rounds up, so 2500 ms left shows 3 and 1 ms shows 1; 0 appears only once the retry timer
    // stopped.
    const int seconds
        = m_retryTimer.isActive() ? int((m_retryTimer.remainingMs() + 999) / 1000) : 0;
    if (seconds == m_reconnectInSeconds)
        return;
    m_reconnectInSeconds = seconds;
    emit reconnectInSecondsChanged();
}
