#pragma once

#include <QByteArray>
#include <QtGlobal>

// The game link's framing, the same in both directions: a 4-byte big-endian
// payload length, then the payload. Each side chooses its own largest
// payload and what to do when a header announces more.
namespace FrameCodec {

constexpr qsizetype kHeaderSize = 4;

QByteArray header(quint32 payloadLength);
QByteArray encode(const QByteArray &payload);

} // namespace FrameCodec

// Cuts a byte stream into frames. The buffer always starts at a frame
// boundary; a header over the limit stays at its front, so the stream
// cannot be resumed past it.
class FrameReader {
public:
    enum class Status {
        Frame, // one payload taken off the front
        Incomplete, // no whole frame buffered yet
        TooLarge, // the header at the front announces more than the limit
    };

    explicit FrameReader(quint32 maxPayload)
        : m_maxPayload(maxPayload)
    {
    }

    void append(const QByteArray &bytes) { m_buffer.append(bytes); }
    Status next(QByteArray *payload);
    // The length announced by the header at the front; 0 without a header.
    quint32 frontLength() const;
    qsizetype buffered() const { return m_buffer.size(); }
    void clear() { m_buffer.clear(); }

private:
    QByteArray m_buffer;
    quint32 m_maxPayload;
};
