/*
 * Writes a recording through a memory buffer that flush() empties into an unbuffered file, after
 * the header and after each record. The write* calls stamp records with the writer's own clock
 * while append() takes a given time, and both go through the same size check, which keeps room for
 * the end mark. Once stopped, by the limit, a failed write or close(), it takes nothing more.
 */
#include "recordingwriter.h"

#include <QDebug>

#include <algorithm>

using namespace Recording;

namespace {

// The size of a whole end record, kept free below the limit so an end mark always fits.
constexpr qint64 kEndRecordSize = kRecordHeaderSize + kEndPayloadSize;

} // namespace

RecordingWriter::~RecordingWriter() { close(); }

bool RecordingWriter::open(const QString &path, const Header &header)
{
    close();
    m_error.clear();
    m_buffer.clear();
    m_size = 0;
    m_lastTimeUs = 0;
    m_stopped = false;
    m_limitReached = false;
    m_file.setFileName(path);
    // Unbuffered, so each flush() reaches the operating system at once instead of waiting in
    // QFile's own buffer.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        m_error = m_file.errorString();
        qWarning() << "RecordingWriter: cannot open" << path << m_error;
        return false;
    }
    m_buffer = encodeHeader(header);
    m_size = m_buffer.size();
    m_clock.start();
    flush();
    return isOpen();
}

quint64 RecordingWriter::elapsedUs() const
{
    // Zero before the first open(), while the clock has never started.
    return m_clock.isValid() ? quint64(m_clock.nsecsElapsed() / 1000) : 0;
}

void RecordingWriter::writeServerFrame(QByteArrayView payload)
{
    appendNow(Kind::ServerFrame, payload);
}

void RecordingWriter::writeStep(int dx, int dy) { appendNow(Kind::StepSent, stepPayload(dx, dy)); }

void RecordingWriter::writeChat(const QString &channel, const QString &text)
{
    appendNow(Kind::ChatSent, chatPayload(channel, text));
}

void RecordingWriter::writeReconnection() { appendNow(Kind::Reconnected, {}); }

void RecordingWriter::appendNow(Kind kind, QByteArrayView payload)
{
    if (isRecording())
        append(kind, elapsedUs(), payload);
}

void RecordingWriter::append(Kind kind, quint64 timeUs, QByteArrayView payload)
{
    if (!isRecording())
        return;
    // A reader refuses what no live link would take; so does the writer.
    if (payload.size() > qsizetype(maxPayloadSize(kind))) {
        qWarning() << "RecordingWriter: a record of" << payload.size() << "bytes is left out";
        return;
    }
    timeUs = std::max(timeUs, m_lastTimeUs);
    QByteArray deflated;
    if (kind == Kind::ServerFrame) {
        deflated = deflateFrame(payload);
        // An empty result from deflateFrame() keeps the frame as it is.
        if (!deflated.isEmpty()) {
            kind = Kind::ServerFrameDeflated;
            payload = deflated;
        }
    }
    const qint64 size = kRecordHeaderSize + payload.size();
    // Example: with a limit of 1000, 900 used and a 60-byte record, the record goes in only if the
    // end record needs at most 40 bytes; otherwise an end mark goes in instead and recording
    // stops.
    if (m_size + size + kEndRecordSize > m_sizeLimit) {
        stop(EndReason::SizeLimit, timeUs);
        return;
    }
    m_buffer.append(encodeRecord(kind, timeUs, payload));
    m_size += size;
    m_lastTimeUs = timeUs;
    flush();
}

void RecordingWriter::stop(EndReason reason, quint64 timeUs)
{
    m_buffer.append(encodeRecord(Kind::End, timeUs, endPayload(reason)));
    // The room append() keeps free means this addition stays within the limit.
    m_size += kEndRecordSize;
    m_stopped = true;
    if (reason == EndReason::SizeLimit) {
        m_limitReached = true;
        qWarning() << "RecordingWriter: recording stopped at its size limit of" << m_sizeLimit
                   << "bytes:" << m_file.fileName();
    }
    flush();
}

void RecordingWriter::flush()
{
    if (!isOpen() || m_buffer.isEmpty())
        return;
    const qint64 written = m_file.write(m_buffer);
    if (written != m_buffer.size()) {
        // A full disk or a vanished drive: the file keeps what made it out
        // whole enough for a reader to stop at the cut.
        m_error = m_file.errorString();
        qWarning() << "RecordingWriter: recording stopped, cannot write" << m_file.fileName()
                   << m_error;
        m_stopped = true;
    }
    // The buffer is dropped after a failed write as well, so nothing is retried.
    m_buffer.clear();
}

void RecordingWriter::close()
{
    if (!isOpen())
        return;
    if (!m_stopped)
        stop(EndReason::Closed, std::max(elapsedUs(), m_lastTimeUs));
    flush();
    m_file.close();
}
