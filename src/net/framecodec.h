#pragma once

#include <QByteArray>
#include <QByteArrayView>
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

    void append(const QByteArray &bytes);
    Status next(QByteArray *payload);
    // As next(), without copying: the view stays valid until the reader is
    // next changed (append, next, clear).
    Status next(QByteArrayView *payload);
    // How many whole frames now buffered have a payload starting with
    // `firstByte`; reads headers only, stopping at the first incomplete or
    // oversized one.
    int countFramesStartingWith(char firstByte) const;
    // The length announced by the header at the front; 0 without a header.
    quint32 frontLength() const;
    qsizetype buffered() const { return m_buffer.size() - m_start; }
    void clear();

private:
    QByteArray m_buffer;
    // Consumed frames are only counted here and dropped from the buffer in
    // bulk, so a read of many frames moves the rest once, not once a frame.
    qsizetype m_start = 0;
    quint32 m_maxPayload;
};
