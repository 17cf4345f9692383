// Session recordings: what the writer puts down the reader gives back, and
// a damaged or hostile file stops the reader with a clear message after
// every record before the damage.

#include "logcapture.h"
#include "record/recordingreader.h"
#include "record/recordingwriter.h"

#include <QBuffer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace Recording;

class TestRecording : public QObject {
    Q_OBJECT

private slots:
    void roundTripOfEveryKind();
    void brokenFiles_data();
    void brokenFiles();
    void longTextsAreCutToTheirBounds();
    void sizeLimitStopsWithALogLine();
    void eachRecordReachesTheFileAtOnce();
    void missingFileIsAnError();
};

namespace {

Header sampleHeader()
{
    Header header;
    header.clientVersion = QStringLiteral("1.4.0");
    // A start time with milliseconds set, so the round trip proves nothing is rounded to seconds.
    header.startTimeMs = 1'790'000'000'123;
    header.characterId = 42;
    // Non-ASCII letters test that the name survives encoding and decoding intact.
    header.characterName = QStringLiteral("Åsa Ünder");
    header.stepTimeMs = 200;
    return header;
}

// Four bytes, little-endian, for hand-built lengths and sizes.
QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A record's bytes with every field chosen by the test.
QByteArray rawRecord(quint8 kind, quint64 timeUs, quint32 length, const QByteArray &payload)
{
    // One kind byte, eight bytes of time, four of length, then the payload, giving a thirteen-byte
    // record header; the length field need not match the payload, which lets the cases lie about
    // it.
    QByteArray bytes(1, char(kind));
    QByteArray time(8, '\0');
    qToLittleEndian(timeUs, time.data());
    return bytes + time + u32(length) + payload;
}

QList<Record> readAll(RecordingReader &reader)
{
    QList<Record> records;
    Record record;
    // Stops at the first false; callers use hasError() and atEnd() to tell a clean end from a
    // failure.
    while (reader.readNext(record))
        records.append(record);
    return records;
}

} // namespace

void TestRecording::roundTripOfEveryKind()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("session.tavrarec"));
    const QByteArray frame = QByteArray::fromHex("2206080110021803");
    const QByteArray emptyFrame;
    // A map chunk's cells repeat; it is stored deflated and read back whole.
    QByteArray chunk;
    // 600 entries of four bytes each give 2400 bytes with few distinct values, which deflate well.
    for (int i = 0; i < 600; ++i)
        chunk.append(QByteArray::fromHex("0a02") + char(i % 7) + char(i % 3));
    {
        RecordingWriter writer;
        QVERIFY2(writer.open(path, sampleHeader()), qPrintable(writer.errorString()));
        QVERIFY(writer.isRecording());
        writer.writeServerFrame(frame);
        writer.writeStep(-1, 1);
        writer.writeChat(QStringLiteral("global"), QStringLiteral("hej på dig 👋"));
        writer.writeReconnection();
        // An empty frame is still recorded, as a ServerFrame with no bytes.
        writer.writeServerFrame(emptyFrame);
        writer.writeServerFrame(chunk);
        writer.close();
        QVERIFY(!writer.isOpen());
    }

    RecordingReader reader;
    QVERIFY2(reader.open(path), qPrintable(reader.errorString()));
    const Header header = reader.header();
    QCOMPARE(header.formatVersion, kFormatVersion);
    QCOMPARE(header.clientVersion, sampleHeader().clientVersion);
    QCOMPARE(header.startTimeMs, sampleHeader().startTimeMs);
    QCOMPARE(header.characterId, sampleHeader().characterId);
    QCOMPARE(header.characterName, sampleHeader().characterName);
    QCOMPARE(header.stepTimeMs, 200u);

    const QList<Record> records = readAll(reader);
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QVERIFY(reader.atEnd());
    // Six writes plus the End mark that close() adds.
    QCOMPARE(records.size(), 7);
    const QList<Kind> kinds = { Kind::ServerFrame, Kind::StepSent, Kind::ChatSent,
        Kind::Reconnected, Kind::ServerFrame, Kind::ServerFrame, Kind::End };
    for (int i = 0; i < records.size(); ++i) {
        QCOMPARE(records.at(i).kind, kinds.at(i));
        // Times never decrease from one record to the next.
        if (i > 0)
            QVERIFY(records.at(i).timeUs >= records.at(i - 1).timeUs);
    }
    QCOMPARE(records.at(0).bytes, frame);
    int dx = 0;
    int dy = 0;
    QVERIFY(decodeStep(records.at(1).bytes, &dx, &dy));
    QCOMPARE(dx, -1);
    QCOMPARE(dy, 1);
    QString channel;
    QString text;
    QVERIFY(decodeChat(records.at(2).bytes, &channel, &text));
    QCOMPARE(channel, QStringLiteral("global"));
    QCOMPARE(text, QStringLiteral("hej på dig 👋"));
    QVERIFY(records.at(3).bytes.isEmpty());
    QVERIFY(records.at(4).bytes.isEmpty());
    QCOMPARE(records.at(5).bytes, chunk);
    // The whole file, header and all, must be smaller than 1200 bytes, which only a deflated chunk
    // allows.
    QVERIFY2(QFileInfo(path).size() < chunk.size() / 2, "the chunk was not stored deflated");
    // Started on the other reason so decodeEnd must overwrite it to pass.
    EndReason reason = EndReason::SizeLimit;
    QVERIFY(decodeEnd(records.at(6).bytes, &reason));
    QCOMPARE(reason, EndReason::Closed);
    Record after;
    QVERIFY(!reader.readNext(after));
    // Reading past the End mark fails without setting an error.
    QVERIFY(!reader.hasError());
}

void TestRecording::brokenFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("recordsBefore");

    const QByteArray header = encodeHeader(sampleHeader());
    const QByteArray good = encodeRecord(Kind::ServerFrame, 10, QByteArray::fromHex("2200"))
        + encodeRecord(Kind::StepSent, 20, stepPayload(1, 0));
    // Byte offset of the first record after the two good ones, which every record-level message
    // names.
    const qsizetype goodEnd = header.size() + good.size();
    const QString at = QStringLiteral("The record at byte %1 ").arg(goodEnd);

    QTest::addRow("empty file") << QByteArray() << "The recording's header is cut off" << 0;
    // The first eight bytes are replaced; the rest of the header and the records are intact.
    QTest::addRow("bad magic") << QByteArray("TAVRAREX" + header.mid(8) + good)
                               << "Not a recording: the file does not start with TAVRAREC" << 0;
    QByteArray newer = header + good;
    // The version is a 16-bit field right after the magic; one above kFormatVersion is refused
    // with the versions named.
    qToLittleEndian<quint16>(kFormatVersion + 1, newer.data() + kMagicSize);
    QTest::addRow("newer version")
        << newer << "The recording has format version 2; this client reads up to version 1" << 0;
    QByteArray zero = header + good;
    qToLittleEndian<quint16>(0, zero.data() + kMagicSize);
    QTest::addRow("version zero") << zero << "The recording has no valid format version" << 0;
    QTest::addRow("truncated header")
        << header.left(header.size() - 3) << "The recording's header is cut off" << 0;
    QByteArray longVersion = header;
    // Overwrites the 16-bit field right after the version, which the reader takes as a text
    // length, as the expected message shows.
    qToLittleEndian<quint16>(0xffff, longVersion.data() + kMagicSize + 2);
    QTest::addRow("header text too long")
        << longVersion << "The recording's header holds a text of 65535 bytes, more than 192" << 0;
    QByteArray fastStep = header + good;
    // The header's last four bytes hold the step time; 1 ms falls below the accepted range.
    qToLittleEndian<quint32>(1, fastStep.data() + header.size() - 4);
    QTest::addRow("step time out of range")
        << fastStep << "The recording's step time of 1 ms is outside 50 to 5000 ms" << 0;

    QTest::addRow("truncated record header")
        << header + good + rawRecord(1, 30, 2, "ab").left(7) << at + "is cut off" << 2;
    QTest::addRow("truncated record payload")
        << header + good + rawRecord(1, 30, 100, QByteArray(60, 'x')) << at + "is cut off" << 2;
    // Only two payload bytes follow, yet the message is about the announced length, so the length
    // is checked before any payload is read.
    QTest::addRow("huge length") << header + good + rawRecord(1, 30, 0xffffffffu, "ab")
                                 << at
            + "announces 4294967295 bytes, more than the 1048576 a server frame may hold"
                                 << 2;
    QTest::addRow("frame one byte over the link's limit")
        << header + good + rawRecord(1, 30, InputLimits::kMaxServerFrameBytes + 1, {})
        << at + "announces 1048577 bytes, more than the 1048576 a server frame may hold" << 2;
    // The last good record is at 20 microseconds; 19 goes backwards.
    QTest::addRow("time backwards") << header + good + rawRecord(1, 19, 0, {})
                                    << at + "goes back in time, from 20 to 19 microseconds" << 2;
    QTest::addRow("unknown kind") << header + good + rawRecord(9, 30, 0, {})
                                  << at + "has an unknown kind (9)" << 2;
    QTest::addRow("kind zero") << header + good + rawRecord(0, 30, 0, {})
                               << at + "has an unknown kind (0)" << 2;
    QTest::addRow("step of the wrong size")
        << header + good + rawRecord(2, 30, 4, "abcd") << at + "is not a valid step" << 2;
    QTest::addRow("chat with a lying string length")
        << header + good + rawRecord(3, 30, 4, QByteArray::fromHex("0900") + "ab")
        << at + "is not a valid chat line" << 2;
    QByteArray bomb = deflateFrame(QByteArray(InputLimits::kMaxServerFrameBytes, '\0'));
    // A deflated frame's leading four bytes are its announced inflated size; here it announces
    // 1000 while the stream inflates to a full megabyte of zeros.
    qToLittleEndian<quint32>(1000, bomb.data());
    QTest::addRow("deflated frame inflating past its size")
        << header + good + rawRecord(6, 30, quint32(bomb.size()), bomb)
        << at + "is not a valid deflated server frame" << 2;
    QByteArray tooBig = deflateFrame(QByteArray(4000, 'a'));
    // Announces one byte more than a server frame may hold, so it is refused whatever the stream
    // inflates to.
    qToLittleEndian<quint32>(InputLimits::kMaxServerFrameBytes + 1, tooBig.data());
    QTest::addRow("deflated frame announcing more than a frame may hold")
        << header + good + rawRecord(6, 30, quint32(tooBig.size()), tooBig)
        << at + "is not a valid deflated server frame" << 2;
    const QByteArray trailing = deflateFrame(QByteArray(4000, 'a')) + "zz";
    QTest::addRow("deflated frame with bytes after its stream")
        << header + good + rawRecord(6, 30, quint32(trailing.size()), trailing)
        << at + "is not a valid deflated server frame" << 2;
    QTest::addRow("deflated frame that is no stream")
        << header + good + rawRecord(6, 30, 12, u32(8) + "garbage!")
        << at + "is not a valid deflated server frame" << 2;
    QTest::addRow("unknown end reason")
        << header + good + rawRecord(5, 30, 1, "\x07") << at + "is not a valid end mark" << 2;
}

// Read through a buffer, as playback of a file already in memory does.
void TestRecording::brokenFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(int, recordsBefore);

    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    RecordingReader reader;
    const bool opened = reader.open(&buffer);
    // Header damage makes open() fail; damage in a record lets open() succeed and shows up in
    // readNext after the two good records.
    QCOMPARE(opened, recordsBefore > 0);
    // When open() fails, no record is read and the list stays empty.
    const QList<Record> records = opened ? readAll(reader) : QList<Record>();
    QCOMPARE(reader.errorString(), message);
    QVERIFY(reader.hasError());
    QVERIFY(!reader.atEnd());
    QCOMPARE(records.size(), recordsBefore);
    if (recordsBefore > 0) {
        QCOMPARE(records.at(0).bytes, QByteArray::fromHex("2200"));
        QCOMPARE(records.at(1).kind, Kind::StepSent);
    }
    // The error stays: nothing past it is handed out.
    Record record;
    QVERIFY(!reader.readNext(record));
    QCOMPARE(reader.errorString(), message);
}

void TestRecording::longTextsAreCutToTheirBounds()
{
    Header header = sampleHeader();
    // One unit short of the bound, plus an emoji of two UTF-16 units, ends one unit past it.
    header.characterName = QString(InputLimits::kMaxNameLength - 1, u'n') + QStringLiteral("😀");
    QByteArray bytes = encodeHeader(header)
        + encodeRecord(Kind::ChatSent, 0,
            chatPayload(QString(500, u'c'), QString(InputLimits::kMaxChatTextLength + 10, u't')));
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    RecordingReader reader;
    QVERIFY2(reader.open(&buffer), qPrintable(reader.errorString()));
    // The emoji's surrogate pair would straddle the bound: it goes whole.
    QCOMPARE(reader.header().characterName, QString(InputLimits::kMaxNameLength - 1, u'n'));
    Record record;
    QVERIFY2(reader.readNext(record), qPrintable(reader.errorString()));
    QString channel;
    QString text;
    QVERIFY(decodeChat(record.bytes, &channel, &text));
    QCOMPARE(channel.size(), InputLimits::kMaxChannelLength);
    QCOMPARE(text.size(), InputLimits::kMaxChatTextLength);
}

void TestRecording::sizeLimitStopsWithALogLine()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("limited.tavrarec"));
    const qint64 limit = 4096;
    // Records of 100 bytes each fill the 4096-byte limit after a few dozen writes.
    const QByteArray frame(100, 'f');
    LogCapture log;
    {
        RecordingWriter writer;
        writer.setSizeLimit(limit);
        QVERIFY(writer.open(path, sampleHeader()));
        int written = 0;
        // The cap of 1000 ends the loop even if the writer never stops by itself.
        while (writer.isRecording() && written < 1000) {
            writer.writeServerFrame(frame);
            ++written;
        }
        QVERIFY(writer.limitReached());
        QVERIFY(!writer.isRecording());
        QVERIFY(written < 1000);
        QVERIFY(writer.bytesWritten() <= limit);
        // Nothing more goes in once stopped.
        const qint64 size = writer.bytesWritten();
        writer.writeStep(1, 1);
        QCOMPARE(writer.bytesWritten(), size);
    }
    // Exactly one warning, naming the limit and the path.
    QCOMPARE(log.texts(QtWarningMsg),
        QStringList { QStringLiteral(
            "RecordingWriter: recording stopped at its size limit of 4096 bytes: \"%1\"")
                          .arg(path) });
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.size() <= limit);
    // The writer fills close to the limit before it stops, so the file is within 200 bytes of it.
    QVERIFY(file.size() > limit - 200);
    file.close();

    RecordingReader reader;
    QVERIFY(reader.open(path));
    const QList<Record> records = readAll(reader);
    QVERIFY2(reader.atEnd(), qPrintable(reader.errorString()));
    // Several frames, then the End mark, which still fits inside the limit.
    QVERIFY(records.size() > 2);
    EndReason reason = EndReason::Closed;
    QCOMPARE(records.last().kind, Kind::End);
    QVERIFY(decodeEnd(records.last().bytes, &reason));
    QCOMPARE(reason, EndReason::SizeLimit);
    // Every record except the final End is one of the frames written.
    for (qsizetype i = 0; i + 1 < records.size(); ++i)
        QCOMPARE(records.at(i).bytes, frame);
}

// A client that crashes leaves what it recorded up to the crash.
void TestRecording::eachRecordReachesTheFileAtOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("live.tavrarec"));
    RecordingWriter writer;
    // The writer stays open and is never closed while the reader opens the same file.
    QVERIFY(writer.open(path, sampleHeader()));
    writer.writeServerFrame(QByteArray::fromHex("2200"));
    writer.writeStep(0, 1);

    RecordingReader reader;
    QVERIFY2(reader.open(path), qPrintable(reader.errorString()));
    const QList<Record> records = readAll(reader);
    // With no End mark written yet, the reader still reaches atEnd() after the two records,
    // without error.
    QVERIFY2(reader.atEnd(), qPrintable(reader.errorString()));
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(1).kind, Kind::StepSent);
}

void TestRecording::missingFileIsAnError()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RecordingReader reader;
    QVERIFY(!reader.open(dir.filePath(QStringLiteral("none.tavrarec"))));
    QVERIFY(reader.errorString().startsWith(QStringLiteral("Cannot open the recording ")));
    Record record;
    QVERIFY(!reader.readNext(record));
    // A failed open is an error, not an empty recording, so atEnd() stays false.
    QVERIFY(!reader.atEnd());

    RecordingWriter writer;
    // The parent directories do not exist, so open() fails, sets an error string and never starts
    // recording.
    QVERIFY(!writer.open(dir.filePath(QStringLiteral("no/such/dir/x.tavrarec")), sampleHeader()));
    QVERIFY(!writer.errorString().isEmpty());
    QVERIFY(!writer.isRecording());
}

QTEST_GUILESS_MAIN(TestRecording)
#include "tst_recording.moc"
