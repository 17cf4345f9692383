#pragma once

#include "config/inputlimits.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// A recorded game session: a header, then records in the order they
// happened. Every number is little-endian with a fixed width; a string is a
// u16 byte count and that many bytes of UTF-8.
namespace Recording {

inline constexpr char kMagic[] = "TAVRAREC";
constexpr qsizetype kMagicSize = 8;
// Raised whenever the layout changes; a reader refuses what is newer.
constexpr quint16 kFormatVersion = 1;

// Bounds of the header's strings, in characters; their UTF-8 is at most
// three bytes a character.
constexpr int kMaxClientVersionLength = 64;
constexpr int kMaxNameLength = InputLimits::kMaxNameLength;

enum class Kind : quint8 {
    // One frame's payload exactly as the server sent it, without the length
    // prefix.
    ServerFrame = 1,
    // A step the player sent: dx and dy as two i32.
    StepSent = 2,
    // A chat line the player sent: the channel and the text as strings.
    ChatSent = 3,
    // The session lost its link and made a new one; no payload.
    Reconnected = 4,
    // The recording ends here; one byte of `EndReason`.
    End = 5,
    // A server frame deflated: its size as a u32, then one zlib stream. Map
    // chunks shrink to a fifth or less; the reader hands it out inflated, as
    // a ServerFrame.
    ServerFrameDeflated = 6,
};

enum class EndReason : quint8 {
    Closed = 0, // the session ended
    SizeLimit = 1, // the file reached its size limit
};

// Kind u8, time u64, length u32.
constexpr qsizetype kRecordHeaderSize = 1 + 8 + 4;
constexpr quint32 kStepPayloadSize = 8;
constexpr quint32 kEndPayloadSize = 1;
// A chat record holds a channel and a line within their bounds.
constexpr quint32 kMaxChatPayloadSize
    = 2 + 3 * InputLimits::kMaxChannelLength + 2 + 3 * InputLimits::kMaxChatTextLength;
// zlib's own bound on a stream of the largest frame, and the size before it.
constexpr quint32 kMaxDeflatedPayloadSize = 4 + InputLimits::kMaxServerFrameBytes
    + (InputLimits::kMaxServerFrameBytes >> 12) + (InputLimits::kMaxServerFrameBytes >> 14)
    + (InputLimits::kMaxServerFrameBytes >> 25) + 13;
// Frames shorter than this gain nothing from deflating.
constexpr qsizetype kDeflateFrom = 128;

struct Header {
    quint16 formatVersion = kFormatVersion;
    QString clientVersion;
    // UTC, milliseconds since the epoch.
    qint64 startTimeMs = 0;
    qint64 characterId = 0;
    QString characterName;
    quint32 stepTimeMs = 0;
};

struct Record {
    Kind kind = Kind::ServerFrame;
    // Microseconds since the recording started, on a monotonic clock.
    quint64 timeUs = 0;
    QByteArray bytes;
};

// The header's bytes. Strings past their bound are cut there.
QByteArray encodeHeader(const Header &header);
// A record's bytes, header and payload.
QByteArray encodeRecord(Kind kind, quint64 timeUs, QByteArrayView payload);

QByteArray stepPayload(int dx, int dy);
QByteArray chatPayload(const QString &channel, const QString &text);
QByteArray endPayload(EndReason reason);
// A deflated frame's payload; empty when deflating would not make it smaller.
QByteArray deflateFrame(QByteArrayView frame);

// The payloads back; false when the bytes are not one of them.
bool decodeStep(QByteArrayView payload, int *dx, int *dy);
bool decodeChat(QByteArrayView payload, QString *channel, QString *text);
bool decodeEnd(QByteArrayView payload, EndReason *reason);
// Exactly one zlib stream that inflates to the announced size, within the
// live link's frame limit; never more memory than that size.
bool inflateFrame(QByteArrayView payload, QByteArray *frame);

// The largest payload a record of the kind may hold.
quint32 maxPayloadSize(Kind kind);
bool isKnownKind(quint8 kind);

} // namespace Recording
