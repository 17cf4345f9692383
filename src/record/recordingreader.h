#pragma once

#include "recording.h"

#include <QFile>
#include <QString>

#include <memory>

class QIODevice;

// Reads a recording back, one record at a time. Nothing in the file is
// trusted: a length past its kind's bound (for a server frame, the live
// link's frame limit), a string past its bound, time going backwards, an
// unknown kind or version and a cut-off record each stop the reading with a
// clear message; every record before it has been handed out whole.
class RecordingReader {
public:
    RecordingReader() = default;
    RecordingReader(const RecordingReader &) = delete;
    RecordingReader &operator=(const RecordingReader &) = delete;

    // Opens a file, or reads from a device the caller keeps open for as long
    // as the reader is used; reads and checks the header. False with
    // errorString() set when there is no valid header.
    bool open(const QString &path);
    bool open(QIODevice *device);

    const Recording::Header &header() const { return m_header; }

    // The next record; false at the end of the file or on an error, which
    // errorString() then names.
    bool readNext(Recording::Record &record);

    // No more records and no error: the whole file was read.
    bool atEnd() const;
    bool hasError() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    // Bytes read so far, header included.
    qint64 position() const { return m_offset; }

private:
    bool readHeader();
    // Exactly `size` bytes or nothing: false when the device has fewer.
    bool take(qint64 size, QByteArray *bytes);
    bool takeString(int maxLength, QString *text);
    bool fail(const QString &message);

    std::unique_ptr<QFile> m_file;
    QIODevice *m_device = nullptr;
    Recording::Header m_header;
    QString m_error;
    qint64 m_offset = 0;
    quint64 m_lastTimeUs = 0;
    bool m_finished = false;
};
