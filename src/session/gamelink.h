#pragma once

#include "backoff.h"
#include "sessionclock.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

// The state of a game session's link and every way it may change, as one
// table: what each event means in each state, and what must happen then.
// It keeps the waits of making a lost link again (the back-off, the retry
// and the countdown timers); the session carries out what the link asks of
// the connection and the models.
class GameLink : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The game session owns the link.")

public:
    // A link back in play for less than this before it is lost again counts
    // as a failed try, so a server that drops each new link soon after
    // letting it in sees the waits grow.
    static constexpr int kSteadyLinkMs = 10000;

    enum class State {
        Idle, // no session
        Connecting, // the first connection of a selection
        Failed, // that first connection failed; the character may still arrive on it
        Connected, // in play
        Reconnecting, // lost during play, waiting or trying again
        Offline, // closed by the server with its reason, or refused on the way back
    };
    Q_ENUM(State)

    enum class Event {
        Begin, // a character was selected
        Arrived, // the character came on the current link, for the first time
        Fault, // the link failed, or a frame or a send did
        ServerError, // the server's own `Error`
        TimedOut, // no character within the connect bound
        Closed, // the link closed
        ClosedWithReason, // the link closed right after the server said why
        RetryDue, // the wait before the next try is over
        RetryNow, // the player asked to try at once
        Leave, // the player left the game
    };

    enum class Action {
        Start, // a fresh session: forget the last one's waits
        Open, // the game opens
        Back, // the game carries on where it was
        FailAttempt, // the first connection failed
        Report, // a fault during play: said, the link stays
        Lose, // the link in play is gone: wait, then try again
        LoseWithReason, // the server closed it and meant it: no new try
        RetryLater, // a try came to nothing: wait longer, then try again
        GiveUp, // the server turned the character away on the way back
        Try, // make a new link now
        Stop, // close everything, try nothing more
    };

    struct Transition {
        State from;
        Event event;
        State to;
        Action action;
    };

    // The table's row for an event in a state; null when the event means
    // nothing there.
    static const Transition *find(State from, Event event);

    explicit GameLink(SessionClock *clock, QObject *parent = nullptr);

    State state() const { return m_state; }
    bool connecting() const { return m_state == State::Connecting; }
    // Whole seconds until the next try while waiting to reconnect; 0 otherwise.
    int reconnectInSeconds() const { return m_reconnectInSeconds; }
    // Tries at making the link again since it was last steady.
    int attempts() const { return m_backoff.attempts(); }

    // Moves along the table and does the link's own part of the action (the
    // waits); returns the row, or null when the event is ignored, so that the
    // session carries out the rest.
    const Transition *handle(Event event);

    // Only tests shorten the waits between tries.
    void setDelaysMs(int firstMs, int longestMs) { m_backoff.setRange(firstMs, longestMs); }

signals:
    void stateChanged();
    void reconnectInSecondsChanged();
    // The wait is over: the session makes a new link.
    void retryDue();

private:
    void scheduleRetry();
    void stopWaiting();
    void updateCountdown();

    SessionClock *m_clock;
    State m_state = State::Idle;
    Backoff m_backoff;
    SessionTimer m_retryTimer { m_clock };
    SessionTimer m_countdownTimer { m_clock };
    int m_reconnectInSeconds = 0;
    // When the current link brought the character back; -1 when it has not.
    qint64 m_backAt = -1;
};
