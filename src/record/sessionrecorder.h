#pragma once

#include "recordingwriter.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

// Records game sessions when asked to: into one file (the first session of
// the run) or into a directory, one file per session named by the
// character and the start time. The file's header names the character, who
// is only known once the server has sent it, so what comes before that is
// held in memory, timed from the start of the session, and written when the
// character arrives. Off, it costs a flag test per call. In the background
// (the client's choice), deflating and writing happen on a thread of the
// recorder's own, so a frame costs its receiver no more than a copy.
class SessionRecorder {
public:
    // What may wait for the character: a server sends it first, so only a
    // hostile or broken one reaches these.
    static constexpr int kMaxHeldRecords = 256;
    static constexpr qint64 kMaxHeldBytes = 4 * 1024 * 1024;
    // What may wait for the writing thread; a server that sends faster than
    // the disk takes it stops the recording rather than filling memory.
    static constexpr qint64 kMaxQueuedBytes = 32 * 1024 * 1024;
    // Characters of the character's name kept in a file name.
    static constexpr int kMaxFileNameStem = 40;

    SessionRecorder() = default;
    ~SessionRecorder();
    SessionRecorder(const SessionRecorder &) = delete;
    SessionRecorder &operator=(const SessionRecorder &) = delete;

    void setFile(const QString &path);
    void setDirectory(const QString &path);
    bool enabled() const { return !m_file.isEmpty() || !m_directory.isEmpty(); }
    void setClientVersion(const QString &version) { m_clientVersion = version; }
    // Only tests set a limit other than the writer's default.
    void setSizeLimit(qint64 bytes) { m_sizeLimit = bytes; }
    // Writes on a thread of its own from now on; call before a session.
    void setWriteInBackground(bool on);

    // A session starts for a character; the one before it ends.
    void begin(qint64 characterId);
    // The character is in: the file is opened and what was held goes in.
    void characterArrived(const QString &name, int stepTimeMs);
    // The session's link was lost and a new one is being made: the first
    // frame on it follows a reconnection mark.
    void newLink();
    void frame(QByteArrayView payload);
    void step(int dx, int dy);
    void chat(const QString &channel, const QString &text);
    // The session ended; the file gets its end mark and is closed.
    void end();

    bool active() const { return m_state == State::Holding || m_state == State::Writing; }
    // The file of the session being recorded; empty before the character
    // arrived or when not recording.
    QString currentFile() const { return m_state == State::Writing ? m_path : QString(); }

    // A file name for a session: the character's name reduced to letters,
    // digits, '-' and '_' (never a path, never hidden, bounded), then the
    // UTC start time.
    static QString fileNameFor(
        const QString &characterName, qint64 characterId, const QDateTime &startUtc);

private:
    enum class State {
        Off, // no session
        Holding, // in a session, waiting for the character
        Writing, // writing to the session's file
        Done, // the one file is written, or the session could not be recorded
    };

    void add(Recording::Kind kind, QByteArray payload);
    QString pathFor(const QString &name) const;
    // Runs `work` where the writer lives: here, or queued to the writing
    // thread (and waited for when `wait`).
    template <typename Work> void onWriter(Work &&work, bool wait = false);

    QString m_file;
    QString m_directory;
    QString m_clientVersion;
    qint64 m_sizeLimit = RecordingWriter::kDefaultSizeLimit;
    bool m_fileUsed = false;

    State m_state = State::Off;
    qint64 m_characterId = 0;
    qint64 m_startTimeMs = 0;
    QElapsedTimer m_clock;
    bool m_markPending = false;
    QList<Recording::Record> m_held;
    qint64 m_heldBytes = 0;
    QString m_path;
    // Touched only where onWriter runs its work.
    RecordingWriter m_writer;
    std::atomic<qint64> m_queuedBytes = 0;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_threadContext;
};
