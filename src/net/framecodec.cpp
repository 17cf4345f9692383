/*
 * Builds outgoing frames by prefixing a big-endian payload length, and cuts incoming bytes into
 * frames. FrameReader keeps one buffer and a read offset. next moves the offset past each whole
 * frame, and append drops the consumed prefix only once it is at least half of the buffer.
 */
#include "framecodec.h"

#include <QtEndian>

QByteArray FrameCodec::header(quint32 payloadLength)
{
    // Left uninitialized because qToBigEndian writes all four header bytes.
    QByteArray bytes(kHeaderSize, Qt::Uninitialized);
    qToBigEndian(payloadLength, bytes.data());
    return bytes;
}

QByteArray FrameCodec::encode(const QByteArray &payload)
{
    QByteArray frame = header(quint32(payload.size()));
    frame.append(payload);
    return frame;
}

void FrameReader::append(const QByteArray &bytes)
{
    // With 600 of 1000 bytes consumed, those 600 are dropped before appending. With 300 of 1000
    // consumed, they stay.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    m_buffer.append(bytes);
}

void FrameReader::clear()
{
    m_buffer.clear();
    m_start = 0;
}

quint32 FrameReader::frontLength() const
{
    if (buffered() < FrameCodec::kHeaderSize)
        return 0;
    return qFromBigEndian<quint32>(m_buffer.constData() + m_start);
}

FrameReader::Status FrameReader::next(QByteArrayView *payload)
{
    if (buffered() < FrameCodec::kHeaderSize)
        return Status::Incomplete;
    const quint32 length = frontLength();
    // Checked before waiting for the payload, so an oversized header is reported at once. m_start
    // does not move, so every later call returns TooLarge again.
    if (length > m_maxPayload)
        return Status::TooLarge;
    // Widening to quint64 keeps length + 4 from wrapping for lengths near 2^32.
    if (quint64(buffered()) < quint64(length) + FrameCodec::kHeaderSize)
        return Status::Incomplete;
    *payload = QByteArrayView(
        m_buffer.constData() + m_start + FrameCodec::kHeaderSize, qsizetype(length));
    m_start += qsizetype(length) + FrameCodec::kHeaderSize;
    return Status::Frame;
}

int FrameReader::countFramesStartingWith(char firstByte) const
{
    int count = 0;
    qsizetype at = m_start;
    const qsizetype end = m_buffer.size();
    while (end - at >= FrameCodec::kHeaderSize) {
        const auto *header = reinterpret_cast<const uchar *>(m_buffer.constData() + at);
        // Decodes the header by hand, in the same big-endian order as frontLength.
        const quint32 length = quint32(header[0]) << 24 | quint32(header[1]) << 16
            | quint32(header[2]) << 8 | quint32(header[3]);
        if (length > m_maxPayload || quint64(end - at) < quint64(length) + FrameCodec::kHeaderSize)
            break;
        // A zero-length frame has no first byte, so it never counts.
        if (length > 0 && m_buffer.at(at + FrameCodec::kHeaderSize) == firstByte)
            ++count;
        at += FrameCodec::kHeaderSize + qsizetype(length);
    }
    return count;
}

FrameReader::Status FrameReader::next(QByteArray *payload)
{
    QByteArrayView view;
    const Status status = next(&view);
    if (status == Status::Frame)
        *payload = view.toByteArray();
    return status;
}
