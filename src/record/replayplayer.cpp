/*
 * Plays a recording back in time scaled by a speed: open() scans the file once for its duration,
 * and play() opens a second RecordingReader that keeps one record read ahead in m_next. The ticker
 * calls advance(), which turns the clock into a position through an anchor pair (m_anchorUs at
 * clock time m_anchorMs), dispatches every record due by then and sends that tick's server frames
 * as one block. Steps, chat lines and reconnections flush pending frames first, so listeners get
 * everything in recorded order. Reaching the end either finishes the replay or, when the reader
 * failed, stops it with the reader's message.
 */
#include "replayplayer.h"

#include "net/framecodec.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

ReplayPlayer::ReplayPlayer(QObject *parent)
    : QObject(parent)
{
    m_ticker.setInterval(kTickMs);
    connect(&m_ticker, &SessionTimer::timeout, this, &ReplayPlayer::advance);
}

ReplayPlayer::~ReplayPlayer() = default;

bool ReplayPlayer::open(const QString &path)
{
    // Whatever played before is over.
    m_ticker.stop();
    m_reader.reset();
    m_hasNext = false;
    m_frames.clear();
    m_framesPlayed = 0;
    m_started = false;
    setPlaying(false);
    setFinished(false);
    setError({});
    setPositionUs(0);
    if (m_durationUs != 0) {
        m_durationUs = 0;
        emit durationMsChanged();
    }
    m_path = path;
    if (!m_active) {
        m_active = true;
        emit activeChanged();
    }
    // One pass through the file for its length; playing reads it again, so
    // a long recording is never held in memory.
    RecordingReader scan;
    if (!scan.open(path)) {
        qWarning() << "ReplayPlayer: cannot play" << path << ":" << scan.errorString();
        setError(QCoreApplication::translate("ReplayPlayer", "Cannot play this recording: %1")
                     .arg(scan.errorString()));
        return false;
    }
    m_header = scan.header();
    Recording::Record record;
    quint64 lastUs = 0;
    // The scan stops at the first damage, so the duration is the time of the last good record.
    while (scan.readNext(record))
        lastUs = record.timeUs;
    // The damage, if any, is reported when the replay reaches it.
    m_durationUs = qint64(std::min<quint64>(lastUs, quint64(INT_MAX) * 1000));
    emit durationMsChanged();
    qInfo() << "ReplayPlayer: playing" << path << "of" << m_header.characterName << ","
            << durationMs() << "ms";
    return true;
}

bool ReplayPlayer::openReader()
{
    m_reader = std::make_unique<RecordingReader>();
    m_hasNext = false;
    if (!m_reader->open(m_path)) {
        setError(QCoreApplication::translate("ReplayPlayer", "Cannot play this recording: %1")
                     .arg(m_reader->errorString()));
        return false;
    }
    // On success the first record is read ahead; false with no error set means the recording holds
    // no records.
    return readNext();
}

bool ReplayPlayer::readNext()
{
    // False covers both the end and a reader error; advance() tells them apart through hasError().
    m_hasNext = m_reader && m_reader->readNext(m_next);
    return m_hasNext;
}

void ReplayPlayer::setSpeed(qreal speed)
{
    // NaN and infinities are ignored rather than clamped.
    if (!std::isfinite(speed))
        return;
    // faster() at 8 stays 8 and slower() at 0.5 stays 0.5, so neither emits speedChanged.
    speed = std::clamp(speed, kMinSpeed, kMaxSpeed);
    if (qFuzzyCompare(speed, m_speed))
        return;
    // The position so far was made at the old speed.
    m_anchorUs = clockPositionUs();
    // Example: at speed 1 with anchor 0 and 3000 ms gone, switching to 2 moves the anchor to
    // 3,000,000 µs at now, so time counts double only from here.
    m_anchorMs = m_clock->nowMs();
    m_speed = speed;
    emit speedChanged();
}

void ReplayPlayer::faster() { setSpeed(m_speed * 2); }
void ReplayPlayer::slower() { setSpeed(m_speed / 2); }

void ReplayPlayer::play()
{
    if (!m_active || m_playing || !m_error.isEmpty())
        return;
    // A finished replay starts over from the beginning instead of doing nothing.
    if (m_finished) {
        restart();
        return;
    }
    if (!m_started) {
        m_started = true;
        emit rewound();
        // An empty recording gives false without an error; playing then goes on, and the first
        // advance() finds nothing next and finishes.
        if (!openReader() && !m_error.isEmpty())
            return;
    }
    // Anchoring the stored position at the current clock time leaves a paused span uncounted.
    m_anchorUs = m_positionUs;
    m_anchorMs = m_clock->nowMs();
    setPlaying(true);
    m_ticker.start();
    // What is due at once (the start of the recording) shows at once.
    advance();
}

void ReplayPlayer::pause()
{
    if (!m_playing)
        return;
    // Taken before playing stops, since clockPositionUs() then only returns m_positionUs.
    setPositionUs(clockPositionUs());
    m_ticker.stop();
    setPlaying(false);
}

void ReplayPlayer::togglePause()
{
    if (m_playing)
        pause();
    else
        play();
}

void ReplayPlayer::restart()
{
    if (!m_active || m_path.isEmpty())
        return;
    // The same reset as open(), except that the duration, path and header stay.
    m_ticker.stop();
    m_reader.reset();
    m_hasNext = false;
    m_frames.clear();
    m_framesPlayed = 0;
    m_started = false;
    setPlaying(false);
    setFinished(false);
    setError({});
    setPositionUs(0);
    play();
}

qint64 ReplayPlayer::clockPositionUs() const
{
    if (!m_playing)
        return m_positionUs;
    // A clock reading before the anchor counts as zero. Example: anchor 2,000,000 µs, 500 ms later
    // at speed 2 gives 2,000,000 + 1,000,000 = 3,000,000 µs, capped at the duration.
    const qint64 wallMs = std::max<qint64>(0, m_clock->nowMs() - m_anchorMs);
    const qint64 us = m_anchorUs + qint64(std::llround(double(wallMs) * 1000.0 * m_speed));
    return std::min(us, m_durationUs);
}

void ReplayPlayer::advance()
{
    if (!m_playing)
        return;
    const qint64 due = clockPositionUs();
    // Every record at or before due goes out in this tick, however many there are.
    while (m_hasNext && qint64(m_next.timeUs) <= due) {
        dispatch(m_next);
        // A listener may have paused or restarted the replay.
        if (!m_playing || !m_reader)
            break;
        readNext();
    }
    // Frames gathered before a listener paused still go out.
    flushFrames();
    if (!m_playing)
        return;
    if (m_hasNext) {
        setPositionUs(due);
        return;
    }
    m_ticker.stop();
    // No next record plus a reader error means damage: playing stops at the clock's position with
    // an error, and finished stays false.
    if (m_reader && m_reader->hasError()) {
        qWarning() << "ReplayPlayer: the recording is damaged:" << m_reader->errorString();
        setPositionUs(due);
        setPlaying(false);
        setError(QCoreApplication::translate(
            "ReplayPlayer", "The recording stops here: it is damaged (%1)")
                     .arg(m_reader->errorString()));
        return;
    }
    // A clean end sets finished, which the next play() turns into a restart.
    setPositionUs(m_durationUs);
    setPlaying(false);
    setFinished(true);
}

void ReplayPlayer::dispatch(const Recording::Record &record)
{
    using Recording::Kind;
    switch (record.kind) {
    case Kind::ServerFrame:
    // The reader hands deflated frames out inflated; the kind stays for
    // completeness.
    case Kind::ServerFrameDeflated:
        // FrameCodec gives each frame its length prefix, and the frames are gathered for the tick.
        m_frames += FrameCodec::encode(record.bytes);
        ++m_framesPlayed;
        return;
    case Kind::StepSent: {
        int dx = 0;
        int dy = 0;
        // A payload that fails to decode is dropped without a signal.
        if (Recording::decodeStep(record.bytes, &dx, &dy)) {
            // Pending frames go first, so a listener sees the server state as recorded before the
            // step.
            flushFrames();
            emit stepSent(dx, dy);
        }
        return;
    }
    case Kind::ChatSent: {
        QString channel;
        QString text;
        if (Recording::decodeChat(record.bytes, &channel, &text)) {
            flushFrames();
            emit chatSent(channel, text);
        }
        return;
    }
    case Kind::Reconnected:
        flushFrames();
        emit reconnected();
        return;
    // An end mark only logs; the replay finishes once no record follows.
    case Kind::End: {
        Recording::EndReason reason {};
        if (Recording::decodeEnd(record.bytes, &reason)
            && reason == Recording::EndReason::SizeLimit)
            qInfo() << "ReplayPlayer: the recording was stopped at its size limit";
        return;
    }
    }
}

// The frames of one tick go to the decoder together, as a read of the
// socket would, so that it passes over chunks a newer one supersedes.
void ReplayPlayer::flushFrames()
{
    if (m_frames.isEmpty())
        return;
    // Emptied before the signal, so a listener that pauses or restarts finds no leftovers.
    const QByteArray frames = std::exchange(m_frames, {});
    emit serverBytes(frames);
}

void ReplayPlayer::setPlaying(bool on)
{
    if (on == m_playing)
        return;
    m_playing = on;
    emit playingChanged();
}

void ReplayPlayer::setFinished(bool on)
{
    if (on == m_finished)
        return;
    m_finished = on;
    emit finishedChanged();
}

void ReplayPlayer::setError(const QString &message)
{
    if (message == m_error)
        return;
    m_error = message;
    emit errorStringChanged();
}

void ReplayPlayer::setPositionUs(qint64 us)
{
    // Only a change of the whole-millisecond value emits: 1,000,400 µs and then 1,000,900 µs are
    // both 1000 ms, so no signal.
    const int before = positionMs();
    m_positionUs = us;
    if (positionMs() != before)
        emit positionMsChanged();
}
