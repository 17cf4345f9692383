// Reads arbitrary bytes as a recording, record by record, and decodes each
// record's payload as playback would: whatever the file holds, the reader
// hands out nothing past its kind's bound and stops cleanly.

#include "record/recordingreader.h"

#include <QBuffer>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Installed as the Qt message handler, it discards every log line the reader produces.
void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

// Runs once before any input; argc and argv are static because QCoreApplication keeps referring to
// them.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "fuzz_recording";
    static char *argv[] = { name, nullptr };
    new QCoreApplication(argc, argv);
    qInstallMessageHandler(dropMessage);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Wraps the fuzzer's bytes without copying; the buffer only ever reads them.
    QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    RecordingReader reader;
    // A failed open must always leave an error set; nothing else is checked then.
    if (!reader.open(&buffer)) {
        require(reader.hasError());
        return 0;
    }
    const Recording::Header &header = reader.header();
    require(header.characterName.size() <= Recording::kMaxNameLength);
    require(header.clientVersion.size() <= Recording::kMaxClientVersionLength);

    Recording::Record record;
    // Starts at zero, so the first record may have any time, while later ones must never go back.
    quint64 lastTimeUs = 0;
    while (reader.readNext(record)) {
        require(record.timeUs >= lastTimeUs);
        lastTimeUs = record.timeUs;
        // Each payload must fit the bound of its own kind.
        require(record.bytes.size() <= qsizetype(Recording::maxPayloadSize(record.kind)));
        int dx = 0;
        int dy = 0;
        QString channel;
        QString text;
        Recording::EndReason reason;
        // Each record is decoded as playback would decode it; any decode that fails aborts the
        // run.
        switch (record.kind) {
        case Recording::Kind::StepSent:
            require(Recording::decodeStep(record.bytes, &dx, &dy));
            break;
        case Recording::Kind::ChatSent:
            require(Recording::decodeChat(record.bytes, &channel, &text));
            require(channel.size() <= InputLimits::kMaxChannelLength);
            require(text.size() <= InputLimits::kMaxChatTextLength);
            break;
        case Recording::Kind::End:
            require(Recording::decodeEnd(record.bytes, &reason));
            break;
        case Recording::Kind::ServerFrame:
        case Recording::Kind::Reconnected:
            break;
        case Recording::Kind::ServerFrameDeflated:
            // Handed out inflated, as a server frame.
            require(false);
            break;
        }
    }
    // Exactly one of the two must hold: a clean stop at the end or an error. Both holding, or
    // neither, aborts.
    require(reader.atEnd() != reader.hasError());
    // The reader never claims to have read past the input.
    require(reader.position() <= qint64(size));
    return 0;
}
