#pragma once

#include "record/recording.h"
#include "record/recordingreader.h"
#include "session/sessionclock.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

// Plays a recording back at the times it was recorded: the server's frames
// come out as the socket would have handed them over, so that the same
// decoder and models take them. Time runs on a SessionClock, which a test
// freezes and moves by hand. Each tick hands out every record due by then,
// so a fast replay keeps up however many records fall within one frame.
class ReplayPlayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the client backend.")
    // The client plays a recording instead of a live game.
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    // Every record has been played.
    Q_PROPERTY(bool finished READ finished NOTIFY finishedChanged)
    Q_PROPERTY(qreal speed READ speed WRITE setSpeed NOTIFY speedChanged)
    Q_PROPERTY(int positionMs READ positionMs NOTIFY positionMsChanged)
    Q_PROPERTY(int durationMs READ durationMs NOTIFY durationMsChanged)
    // Why the replay stopped early; what played before stays.
    Q_PROPERTY(QString errorString READ errorString NOTIFY errorStringChanged)

public:
    static constexpr qreal kMinSpeed = 0.5;
    static constexpr qreal kMaxSpeed = 8.0;
    // Shorter than a frame, so that records are due no later than the frame
    // that should show them.
    static constexpr int kTickMs = 8;

    explicit ReplayPlayer(QObject *parent = nullptr);
    ~ReplayPlayer() override;

    // Reads the header and finds the duration, then waits for play(). False
    // with errorString() set when the file cannot be played at all; the
    // player is active either way, so that the page can say why.
    bool open(const QString &path);

    bool active() const { return m_active; }
    bool playing() const { return m_playing; }
    bool finished() const { return m_finished; }
    qreal speed() const { return m_speed; }
    int positionMs() const { return int(m_positionUs / 1000); }
    int durationMs() const { return int(m_durationUs / 1000); }
    qint64 positionUs() const { return m_positionUs; }
    qint64 durationUs() const { return m_durationUs; }
    QString errorString() const { return m_error; }
    const Recording::Header &header() const { return m_header; }
    QString fileName() const { return m_path; }
    // Server frames handed out since the last start from the beginning.
    int framesPlayed() const { return m_framesPlayed; }

    // Tests freeze it before play().
    SessionClock *clock() const { return m_clock; }

    // The speed is kept between kMinSpeed and kMaxSpeed.
    void setSpeed(qreal speed);
    Q_INVOKABLE void play();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void togglePause();
    // Doubles or halves the speed.
    Q_INVOKABLE void faster();
    Q_INVOKABLE void slower();
    // Back to the beginning, playing: rewound() lets the models start afresh
    // before the first record comes again.
    Q_INVOKABLE void restart();

    // Hands out every record due by now; the timer calls it.
    void advance();

signals:
    void activeChanged();
    void playingChanged();
    void finishedChanged();
    void speedChanged();
    void positionMsChanged();
    void durationMsChanged();
    void errorStringChanged();

    // The replay starts from the beginning (the first play() and every
    // restart()): whatever the last run left must go.
    void rewound();
    // One or more whole frames, each with its 4-byte length, as a socket
    // read hands them over.
    void serverBytes(const QByteArray &bytes);
    void stepSent(int dx, int dy);
    void chatSent(const QString &channel, const QString &text);
    // The recorded session lost its link and made a new one here.
    void reconnected();

private:
    bool openReader();
    bool readNext();
    void flushFrames();
    void dispatch(const Recording::Record &record);
    void setPlaying(bool on);
    void setFinished(bool on);
    void setError(const QString &message);
    void setPositionUs(qint64 us);
    // Where the replay is by the clock, bounded by the duration.
    qint64 clockPositionUs() const;

    SessionClock *m_clock = new SessionClock(this);
    SessionTimer m_ticker { m_clock };
    std::unique_ptr<RecordingReader> m_reader;
    Recording::Record m_next;
    bool m_hasNext = false;
    // Frames due in this tick, sent together.
    QByteArray m_frames;

    QString m_path;
    Recording::Header m_header;
    QString m_error;
    bool m_active = false;
    bool m_playing = false;
    bool m_finished = false;
    bool m_started = false;
    qreal m_speed = 1.0;
    qint64 m_durationUs = 0;
    qint64 m_positionUs = 0;
    // The position at the clock's `m_anchorMs`; speed and pauses move the anchor.
    qint64 m_anchorUs = 0;
    qint64 m_anchorMs = 0;
    int m_framesPlayed = 0;
};
