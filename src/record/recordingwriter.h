#pragma once

#include "recording.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

// Writes a recording: the header when it opens, then one record per call,
// timed on a monotonic clock from the moment it opened. Each record goes to
// the file at once (one write of a few hundred bytes), so a client that
// crashes leaves every record before the crash, the last ones most of all.
// At the size limit it writes an end mark, says so in the log and takes
// nothing more.
class RecordingWriter {
public:
    static constexpr qint64 kDefaultSizeLimit = 256 * 1024 * 1024;

    RecordingWriter() = default;
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter &) = delete;
    RecordingWriter &operator=(const RecordingWriter &) = delete;

    // Creates (or replaces) the file and writes the header; false with
    // errorString() set when the file cannot be written.
    bool open(const QString &path, const Recording::Header &header);
    bool isOpen() const { return m_file.isOpen(); }
    // Taking records: open, and neither closed nor stopped at the limit.
    bool isRecording() const { return isOpen() && !m_stopped; }
    QString fileName() const { return m_file.fileName(); }
    QString errorString() const { return m_error; }

    // The largest file, header and end mark included. Only tests and tools
    // set anything but the default.
    void setSizeLimit(qint64 bytes) { m_sizeLimit = bytes; }
    qint64 sizeLimit() const { return m_sizeLimit; }
    bool limitReached() const { return m_limitReached; }
    qint64 bytesWritten() const { return m_size; }

    void writeServerFrame(QByteArrayView payload);
    void writeStep(int dx, int dy);
    void writeChat(const QString &channel, const QString &text);
    void writeReconnection();
    // A record at a time of the caller's choosing, as a tool converting or
    // cutting recordings needs; a time before the last record's is taken
    // as the last record's.
    void append(Recording::Kind kind, quint64 timeUs, QByteArrayView payload);

    // Writes out what is not written yet.
    void flush();
    // Ends the recording with an end mark and closes the file.
    void close();

    // Microseconds since the recording opened.
    quint64 elapsedUs() const;

private:
    void appendNow(Recording::Kind kind, QByteArrayView payload);
    void stop(Recording::EndReason reason, quint64 timeUs);

    QFile m_file;
    QString m_error;
    QByteArray m_buffer;
    QElapsedTimer m_clock;
    qint64 m_sizeLimit = kDefaultSizeLimit;
    qint64 m_size = 0;
    quint64 m_lastTimeUs = 0;
    bool m_stopped = false;
    bool m_limitReached = false;
};
