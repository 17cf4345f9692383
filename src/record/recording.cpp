/*
 * Writes and reads the parts of a recorded session as byte strings: the header, each record with
 * its header, and the payloads for steps, chat lines, the end marker and deflated server frames.
 * Every integer is written little-endian at a fixed width, and every string as a u16 byte count
 * followed by UTF-8 cut to its character bound. The decoders accept only exact sizes, strings
 * within their bounds, no trailing bytes, and a deflated frame that inflates to exactly the size
 * it announces.
 */
#include "recording.h"

#include <QtEndian>

#include <zlib.h>

namespace Recording {

namespace {

    void appendU16(QByteArray &out, quint16 value)
    {
        char bytes[2];
        qToLittleEndian(value, bytes);
        out.append(bytes, 2);
    }

    void appendU32(QByteArray &out, quint32 value)
    {
        char bytes[4];
        qToLittleEndian(value, bytes);
        out.append(bytes, 4);
    }

    void appendU64(QByteArray &out, quint64 value)
    {
        char bytes[8];
        qToLittleEndian(value, bytes);
        out.append(bytes, 8);
    }

    // Cut at `maxLength` UTF-16 units, never inside a surrogate pair.
    QString cut(const QString &text, int maxLength)
    {
        if (text.size() <= maxLength)
            return text;
        // With maxLength 10 and a high surrogate at index 9, 9 units are kept, so the pair is
        // dropped whole rather than split.
        qsizetype length = maxLength;
        if (length > 0 && text.at(length - 1).isHighSurrogate())
            --length;
        return text.left(length);
    }

    void appendString(QByteArray &out, const QString &text, int maxLength)
    {
        const QByteArray utf8 = cut(text, maxLength).toUtf8();
        // One UTF-16 unit is at most three UTF-8 bytes, so the byte count is at most three times
        // the bound.
        appendU16(out, quint16(utf8.size()));
        out.append(utf8);
    }

    // Reads a string at `*offset` of at most `maxLength` characters; moves the
    // offset past it.
    bool takeString(QByteArrayView bytes, qsizetype *offset, int maxLength, QString *text)
    {
        if (bytes.size() - *offset < 2)
            return false;
        const quint16 size = qFromLittleEndian<quint16>(bytes.data() + *offset);
        *offset += 2;
        // A count above three bytes a character cannot come from appendString's bound, so it is
        // refused before any bytes are read; with a bound of 64 the most allowed is 192.
        if (size > 3 * maxLength || bytes.size() - *offset < size)
            return false;
        *text = QString::fromUtf8(bytes.sliced(*offset, size));
        *offset += size;
        // The length is checked again after decoding, since the byte cap alone allows 192 one-byte
        // characters against a bound of 64.
        return text->size() <= maxLength;
    }

} // namespace

QByteArray encodeHeader(const Header &header)
{
    QByteArray out;
    // The fields follow in a fixed order with no tags, so a reader must take them in the same
    // order.
    out.append(kMagic, kMagicSize);
    appendU16(out, header.formatVersion);
    appendString(out, header.clientVersion, kMaxClientVersionLength);
    // Signed values are written as their unsigned bits; a negative value reads back unchanged when
    // cast to qint64.
    appendU64(out, quint64(header.startTimeMs));
    appendU64(out, quint64(header.characterId));
    appendString(out, header.characterName, kMaxNameLength);
    appendU32(out, header.stepTimeMs);
    return out;
}

QByteArray encodeRecord(Kind kind, quint64 timeUs, QByteArrayView payload)
{
    QByteArray out;
    out.reserve(kRecordHeaderSize + payload.size());
    out.append(char(kind));
    appendU64(out, timeUs);
    appendU32(out, quint32(payload.size()));
    out.append(payload);
    return out;
}

QByteArray stepPayload(int dx, int dy)
{
    QByteArray out;
    // The casts keep the two's-complement bits: dx -1 is stored as 0xFFFFFFFF, and decodeStep
    // reads it back as -1.
    appendU32(out, quint32(dx));
    appendU32(out, quint32(dy));
    return out;
}

QByteArray chatPayload(const QString &channel, const QString &text)
{
    QByteArray out;
    appendString(out, channel, InputLimits::kMaxChannelLength);
    appendString(out, text, InputLimits::kMaxChatTextLength);
    return out;
}

QByteArray endPayload(EndReason reason) { return QByteArray(1, char(reason)); }

QByteArray deflateFrame(QByteArrayView frame)
{
    // Frames under 128 bytes, or over the live link's frame limit, are never deflated; the empty
    // result means the frame is not to be stored deflated.
    if (frame.size() < kDeflateFrom || frame.size() > qsizetype(InputLimits::kMaxServerFrameBytes))
        return {};
    uLongf streamSize = compressBound(uLong(frame.size()));
    // The buffer has room for the 4-byte size prefix plus zlib's worst-case output, and is trimmed
    // below to what the stream used.
    QByteArray out(4 + qsizetype(streamSize), Qt::Uninitialized);
    qToLittleEndian(quint32(frame.size()), out.data());
    if (compress2(reinterpret_cast<Bytef *>(out.data() + 4), &streamSize,
            reinterpret_cast<const Bytef *>(frame.data()), uLong(frame.size()),
            Z_DEFAULT_COMPRESSION)
        != Z_OK)
        return {};
    out.truncate(4 + qsizetype(streamSize));
    // The result is kept only if it is smaller, prefix included. A 1000-byte frame that deflates
    // to 300 gives a 304-byte payload; one that deflates to 998 would give 1002, so it is dropped.
    return out.size() < frame.size() ? out : QByteArray();
}

bool inflateFrame(QByteArrayView payload, QByteArray *frame)
{
    if (payload.size() < 4 || payload.size() > qsizetype(kMaxDeflatedPayloadSize))
        return false;
    const quint32 size = qFromLittleEndian<quint32>(payload.data());
    // An announced size of zero, or one past the frame limit, is refused before any memory is
    // taken, which bounds the allocation below.
    if (size == 0 || size > InputLimits::kMaxServerFrameBytes)
        return false;
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(payload.data() + 4));
    stream.avail_in = uInt(payload.size() - 4);
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(size);
    // The output never grows: a stream that would inflate past the size
    // stops with its buffer full and is refused.
    const int status = inflate(&stream, Z_FINISH);
    // The stream must end, fill the buffer exactly and leave no input. An announced 500 bytes that
    // inflate to 400 leave avail_out at 100 and are refused, and so are bytes after the stream's
    // end.
    const bool whole = status == Z_STREAM_END && stream.avail_out == 0 && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole)
        return false;
    *frame = std::move(out);
    return true;
}

bool decodeStep(QByteArrayView payload, int *dx, int *dy)
{
    if (payload.size() != kStepPayloadSize)
        return false;
    *dx = qFromLittleEndian<qint32>(payload.data());
    *dy = qFromLittleEndian<qint32>(payload.data() + 4);
    return true;
}

bool decodeChat(QByteArrayView payload, QString *channel, QString *text)
{
    qsizetype offset = 0;
    // The two strings must use up the payload exactly; trailing bytes make the record invalid.
    return takeString(payload, &offset, InputLimits::kMaxChannelLength, channel)
        && takeString(payload, &offset, InputLimits::kMaxChatTextLength, text)
        && offset == payload.size();
}

bool decodeEnd(QByteArrayView payload, EndReason *reason)
{
    // Only 0 (Closed) and 1 (SizeLimit) pass, because the byte may not exceed the last reason.
    if (payload.size() != kEndPayloadSize || quint8(payload.front()) > quint8(EndReason::SizeLimit))
        return false;
    *reason = EndReason(quint8(payload.front()));
    return true;
}

quint32 maxPayloadSize(Kind kind)
{
    switch (kind) {
    case Kind::ServerFrame:
        return InputLimits::kMaxServerFrameBytes;
    case Kind::StepSent:
        return kStepPayloadSize;
    case Kind::ChatSent:
        return kMaxChatPayloadSize;
    case Kind::Reconnected:
        // A reconnection record carries nothing, so any payload length above 0 exceeds its limit.
        return 0;
    case Kind::End:
        return kEndPayloadSize;
    case Kind::ServerFrameDeflated:
        return kMaxDeflatedPayloadSize;
    }
    // This is reached only for a value outside the enum, which gets no room for a payload.
    return 0;
}

bool isKnownKind(quint8 kind)
{
    // The kinds are numbered 1 to 6 without gaps, so one range test covers them all.
    return kind >= quint8(Kind::ServerFrame) && kind <= quint8(Kind::ServerFrameDeflated);
}

} // namespace Recording
