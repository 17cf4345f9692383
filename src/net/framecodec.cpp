#include "framecodec.h"

#include <QtEndian>

QByteArray FrameCodec::header(quint32 payloadLength)
{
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

quint32 FrameReader::frontLength() const
{
    if (m_buffer.size() < FrameCodec::kHeaderSize)
        return 0;
    return qFromBigEndian<quint32>(m_buffer.constData());
}

FrameReader::Status FrameReader::next(QByteArray *payload)
{
    if (m_buffer.size() < FrameCodec::kHeaderSize)
        return Status::Incomplete;
    const quint32 length = frontLength();
    if (length > m_maxPayload)
        return Status::TooLarge;
    if (quint64(m_buffer.size()) < quint64(length) + FrameCodec::kHeaderSize)
        return Status::Incomplete;
    *payload = m_buffer.mid(FrameCodec::kHeaderSize, length);
    m_buffer.remove(0, qsizetype(length) + FrameCodec::kHeaderSize);
    return Status::Frame;
}
