/*
 * Reads a recording from a file or any readable device: open() resets the state and reads the
 * header, then each readNext() call reads one record's fixed header and payload and checks both
 * before handing the record out. Every read goes through take(), which also advances m_offset, so
 * messages can name the byte where a record began. A failure stores its message through fail(),
 * and from then on readNext() returns false at once; m_finished tells a clean end apart from
 * damage. Deflated server frames are inflated here and handed out as plain server frames.
 */
#include "recordingreader.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QtEndian>

using namespace Recording;

namespace {

QString tr(const char *text) { return QCoreApplication::translate("RecordingReader", text); }

// Names a kind for messages; readNext() calls it only after isKnownKind() accepted the byte, so
// the empty fallback is not reached from there.
QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::ServerFrame:
        return QStringLiteral("server frame");
    case Kind::StepSent:
        return QStringLiteral("step");
    case Kind::ChatSent:
        return QStringLiteral("chat line");
    case Kind::Reconnected:
        return QStringLiteral("reconnection mark");
    case Kind::End:
        return QStringLiteral("end mark");
    case Kind::ServerFrameDeflated:
        return QStringLiteral("deflated server frame");
    }
    return {};
}

} // namespace

bool RecordingReader::open(const QString &path)
{
    // The reader owns this file, and a later open() replaces it.
    m_file = std::make_unique<QFile>(path);
    if (!m_file->open(QIODevice::ReadOnly)) {
        // Cleared so that after a failed open, readNext() and atEnd() return false rather than
        // reading an earlier device.
        m_device = nullptr;
        return fail(tr("Cannot open the recording %1: %2").arg(path, m_file->errorString()));
    }
    return open(m_file.get());
}

bool RecordingReader::open(QIODevice *device)
{
    // Every field is reset, so one reader can be opened again after an error or a finished file.
    m_device = device;
    m_header = {};
    m_error.clear();
    m_offset = 0;
    m_lastTimeUs = 0;
    m_finished = false;
    if (!m_device || !m_device->isReadable())
        return fail(tr("The recording cannot be read"));
    return readHeader();
}

bool RecordingReader::readHeader()
{
    QByteArray bytes;
    // The header is read in order: the magic, a 2-byte little-endian version, the client version
    // string, 16 bytes holding the start time and the character id, the character name and a
    // 4-byte step time; each field is checked before the next one is read.
    if (!take(kMagicSize, &bytes))
        return fail(tr("The recording's header is cut off"));
    if (bytes != QByteArrayView(kMagic, kMagicSize))
        return fail(tr("Not a recording: the file does not start with %1")
                        .arg(QLatin1String(kMagic, kMagicSize)));
    if (!take(2, &bytes))
        return fail(tr("The recording's header is cut off"));
    m_header.formatVersion = qFromLittleEndian<quint16>(bytes.constData());
    if (m_header.formatVersion == 0)
        return fail(tr("The recording has no valid format version"));
    if (m_header.formatVersion > kFormatVersion)
        return fail(tr("The recording has format version %1; this client reads up to version %2")
                        .arg(m_header.formatVersion)
                        .arg(kFormatVersion));
    // takeString() has already stored its own message, so only false is passed on.
    if (!takeString(kMaxClientVersionLength, &m_header.clientVersion))
        return false;
    if (!take(16, &bytes))
        return fail(tr("The recording's header is cut off"));
    m_header.startTimeMs = qFromLittleEndian<qint64>(bytes.constData());
    m_header.characterId = qFromLittleEndian<qint64>(bytes.constData() + 8);
    if (!takeString(kMaxNameLength, &m_header.characterName))
        return false;
    if (!take(4, &bytes))
        return fail(tr("The recording's header is cut off"));
    m_header.stepTimeMs = qFromLittleEndian<quint32>(bytes.constData());
    // Both bounds are inclusive.
    if (m_header.stepTimeMs < quint32(InputLimits::kMinStepDurationMs)
        || m_header.stepTimeMs > quint32(InputLimits::kMaxStepDurationMs))
        return fail(tr("The recording's step time of %1 ms is outside %2 to %3 ms")
                        .arg(m_header.stepTimeMs)
                        .arg(InputLimits::kMinStepDurationMs)
                        .arg(InputLimits::kMaxStepDurationMs));
    return true;
}

bool RecordingReader::takeString(int maxLength, QString *text)
{
    QByteArray bytes;
    if (!take(2, &bytes))
        return fail(tr("The recording's header is cut off"));
    // A string is a 2-byte little-endian byte count followed by that many UTF-8 bytes.
    const quint16 size = qFromLittleEndian<quint16>(bytes.constData());
    // UTF-8 takes at most three bytes for each UTF-16 unit.
    if (size > 3 * maxLength)
        return fail(tr("The recording's header holds a text of %1 bytes, more than %2")
                        .arg(size)
                        .arg(3 * maxLength));
    // The byte bound is checked before this read, so an oversized count never reaches take().
    if (!take(size, &bytes))
        return fail(tr("The recording's header is cut off"));
    *text = QString::fromUtf8(bytes);
    // Example: with maxLength 20, up to 60 bytes pass the first check; 60 bytes of ASCII decode to
    // 60 characters and fail here, so both bounds are needed.
    if (text->size() > maxLength)
        return fail(
            tr("The recording's header holds a text longer than %1 characters").arg(maxLength));
    return true;
}

bool RecordingReader::readNext(Record &record)
{
    // After an error or a clean end this keeps returning false without touching the device.
    if (!m_device || hasError() || m_finished)
        return false;
    // Where the record's first byte sits, for the messages below.
    const qint64 start = m_offset;
    QByteArray bytes;
    if (!take(kRecordHeaderSize, &bytes)) {
        // take() leaves bytes empty only when not a single byte was left, which is the clean end
        // between records; a partial header counts as damage.
        if (bytes.isEmpty()) {
            m_finished = true;
            return false;
        }
        return fail(tr("The record at byte %1 is cut off").arg(start));
    }
    // The record header is one kind byte, an 8-byte little-endian time in microseconds at offset 1
    // and a 4-byte little-endian payload length at offset 9.
    const quint8 kindByte = quint8(bytes.at(0));
    const quint64 timeUs = qFromLittleEndian<quint64>(bytes.constData() + 1);
    const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + 9);
    if (!isKnownKind(kindByte))
        return fail(tr("The record at byte %1 has an unknown kind (%2)").arg(start).arg(kindByte));
    const Kind kind = Kind(kindByte);
    // Equal times pass; only a time earlier than the previous record's fails.
    if (timeUs < m_lastTimeUs)
        return fail(tr("The record at byte %1 goes back in time, from %2 to %3 microseconds")
                        .arg(start)
                        .arg(m_lastTimeUs)
                        .arg(timeUs));
    const quint32 limit = maxPayloadSize(kind);
    // The length is checked against its kind's bound before the payload is read, so a corrupt
    // length cannot make take() read any amount it names.
    if (length > limit)
        return fail(tr("The record at byte %1 announces %2 bytes, more than the %3 a %4 may hold")
                        .arg(start)
                        .arg(length)
                        .arg(limit)
                        .arg(kindName(kind)));
    if (!take(length, &bytes))
        return fail(tr("The record at byte %1 is cut off").arg(start));

    // Each kind with a layout is decoded into locals only to check it; the values are dropped and
    // the raw payload is handed out.
    bool valid = true;
    Kind handedOut = kind;
    switch (kind) {
    case Kind::ServerFrame:
    case Kind::Reconnected:
        break;
    case Kind::StepSent: {
        int dx = 0;
        int dy = 0;
        valid = decodeStep(bytes, &dx, &dy);
        break;
    }
    case Kind::ChatSent: {
        QString channel;
        QString text;
        valid = decodeChat(bytes, &channel, &text);
        break;
    }
    case Kind::End: {
        EndReason reason;
        valid = decodeEnd(bytes, &reason);
        break;
    }
    // The inflated frame replaces the payload and the record goes out as a plain ServerFrame, so
    // callers see a single frame kind.
    case Kind::ServerFrameDeflated: {
        QByteArray frame;
        valid = inflateFrame(bytes, &frame);
        bytes = std::move(frame);
        handedOut = Kind::ServerFrame;
        break;
    }
    }
    if (!valid)
        return fail(tr("The record at byte %1 is not a valid %2").arg(start).arg(kindName(kind)));

    // Kept only once the record passed every check, so a rejected record does not move the
    // ordering bound.
    m_lastTimeUs = timeUs;
    record.kind = handedOut;
    record.timeUs = timeUs;
    record.bytes = std::move(bytes);
    return true;
}

bool RecordingReader::atEnd() const
{
    if (!m_device || hasError())
        return false;
    // An error makes this false even when no bytes are left; m_finished covers an end already met
    // by readNext(), and the device's atEnd() one not yet met.
    return m_finished || m_device->atEnd();
}

bool RecordingReader::take(qint64 size, QByteArray *bytes)
{
    // bytes always starts empty, so on failure it holds only what this call read.
    bytes->clear();
    if (size == 0)
        return true;
    // A file says how much is left, so a cut-off record costs no allocation
    // of the length it announces.
    if (!m_device->isSequential() && m_device->size() - m_device->pos() < size) {
        *bytes = m_device->readAll();
        // The short remainder is still consumed and counted, and bytes is non-empty exactly when
        // some of it existed, which readNext() uses to tell a cut-off record from the end.
        m_offset += bytes->size();
        return false;
    }
    *bytes = m_device->read(size);
    m_offset += bytes->size();
    return bytes->size() == size;
}

bool RecordingReader::fail(const QString &message)
{
    // Returning false lets callers write return fail(...); a non-empty m_error is what hasError()
    // checks.
    m_error = message;
    return false;
}
