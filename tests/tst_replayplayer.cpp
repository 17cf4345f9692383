// Playing a recording back on a clock the test moves: records come out when
// they are due at the chosen speed, every record due by a tick in that tick,
// pause holds the position, restart starts over, and a damaged file stops
// the replay with a message after everything before the damage.

#include "net/framecodec.h"
#include "record/recording.h"
#include "record/replayplayer.h"
#include "signalrecorder.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Recording;

// Each test writes its recording into a temporary directory, opens a ReplayPlayer whose clock is
// frozen, and moves that clock by hand, so what the player hands out depends only on the
// milliseconds the test passes to advance().
class TestReplayPlayer : public QObject {
    Q_OBJECT

private slots:
    void recordsComeOutWhenDue_data();
    void recordsComeOutWhenDue();
    void oneTickHandsOutEveryRecordDue();
    void pauseSpeedAndRestart();
    void playerRecordsInTheirPlace();
    void damagedFiles_data();
    void damagedFiles();
    void unplayableFiles_data();
    void unplayableFiles();

private:
    // Shared by every test and every data row; files are written under fixed names, so each row
    // overwrites the file of the row before it.
    QTemporaryDir m_dir;
};

namespace {

// The test checks the character name back through player.header(); the other fields only need to
// make a header that encodes.
Header sampleHeader()
{
    Header header;
    header.clientVersion = QStringLiteral("0.1.0");
    header.characterId = 7;
    header.characterName = QStringLiteral("Aldric");
    header.stepTimeMs = 220;
    return header;
}

// A distinct payload per index, so the tests can check both the count and the order of the frames
// handed out.
QByteArray framePayload(int i) { return QByteArray("frame-") + QByteArray::number(i); }

// Frames at the given times, in milliseconds.
QByteArray framesAt(const QList<int> &timesMs)
{
    // Record times are written as milliseconds times 1000, so a frame at 100 ms is stored as
    // 100000; the damaged-file rows below use the same scale (300'000 is 300 ms).
    QByteArray bytes = encodeHeader(sampleHeader());
    for (int i = 0; i < timesMs.size(); ++i)
        bytes += encodeRecord(Kind::ServerFrame, quint64(timesMs.at(i)) * 1000, framePayload(i));
    return bytes;
}

// A failed or short write aborts the whole run with qFatal rather than letting a test read a
// partial file.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The payloads of the frames in what the player handed out.
QList<QByteArray> payloadsOf(const QSignalSpy &spy)
{
    QList<QByteArray> payloads;
    // One reader is fed every emission in turn, so a frame split across two serverBytes signals
    // would still be joined and counted once.
    FrameReader reader(1 << 20);
    for (const QList<QVariant> &call : spy) {
        reader.append(call.at(0).toByteArray());
        QByteArray payload;
        while (reader.next(&payload) == FrameReader::Status::Frame)
            payloads.append(payload);
    }
    // Bytes left in the reader mean a frame was split across emissions, or its end never came.
    if (reader.buffered() != 0)
        qWarning("a frame was handed out in pieces");
    return payloads;
}

} // namespace

// Worked rows: half speed for 400 ms reaches 200 ms of recording, so frames 0, 100 and 200 are due
// (3); eight times for 40 ms reaches 320 ms (4); eight times for 400 ms would reach 3200 ms, but
// the position stops at the last record, 1000.
void TestReplayPlayer::recordsComeOutWhenDue_data()
{
    QTest::addColumn<qreal>("speed");
    QTest::addColumn<int>("advanceMs");
    QTest::addColumn<int>("framesDue");
    QTest::addColumn<int>("positionMs");

    // Frames at 0, 100, 200, 300 and 1000 ms.
    QTest::addRow("the first at once") << 1.0 << 0 << 1 << 0;
    // 152 ms lies between the frames at 100 and 200, so only 0 and 100 are due.
    QTest::addRow("normal speed, between two") << 1.0 << 152 << 2 << 152;
    QTest::addRow("normal speed, on one's time") << 1.0 << 200 << 3 << 200;
    QTest::addRow("half speed") << 0.5 << 400 << 3 << 200;
    QTest::addRow("eight times") << 8.0 << 40 << 4 << 320;
    QTest::addRow("eight times, past the end") << 8.0 << 400 << 5 << 1000;
}

// With advanceMs 0, play() alone must hand out the frame at time 0.
void TestReplayPlayer::recordsComeOutWhenDue()
{
    QFETCH(qreal, speed);
    QFETCH(int, advanceMs);
    QFETCH(int, framesDue);
    QFETCH(int, positionMs);

    const QString path
        = writeFile(m_dir, QStringLiteral("due.tavrarec"), framesAt({ 0, 100, 200, 300, 1000 }));
    ReplayPlayer player;
    player.clock()->freeze();
    QSignalSpy bytes(&player, &ReplayPlayer::serverBytes);
    QSignalSpy finished(&player, &ReplayPlayer::finishedChanged);
    QVERIFY2(player.open(path), qPrintable(player.errorString()));
    QVERIFY(player.active());
    QCOMPARE(player.durationMs(), 1000);
    QCOMPARE(player.header().characterName, QStringLiteral("Aldric"));
    player.setSpeed(speed);
    QCOMPARE(player.speed(), speed);
    // Opening and setting the speed hand out nothing; records start only with play().
    QCOMPARE(bytes.count(), 0);

    player.play();
    player.clock()->advance(advanceMs);

    const QList<QByteArray> payloads = payloadsOf(bytes);
    QCOMPARE(payloads.size(), framesDue);
    for (int i = 0; i < framesDue; ++i)
        QCOMPARE(payloads.at(i), framePayload(i));
    QCOMPARE(player.framesPlayed(), framesDue);
    QCOMPARE(player.positionMs(), positionMs);
    // Only when all five frames are out is the replay finished; finishedChanged fires once and
    // playing drops.
    const bool atEnd = framesDue == 5;
    QCOMPARE(player.finished(), atEnd);
    QCOMPARE(finished.count(), atEnd ? 1 : 0);
    QCOMPARE(player.playing(), !atEnd);
    QVERIFY(player.errorString().isEmpty());
}

// At eight times a tick covers 64 ms of the recording: every record in it
// goes out in that tick, in one piece, however many there are.
void TestReplayPlayer::oneTickHandsOutEveryRecordDue()
{
    QList<int> times;
    for (int i = 0; i < 400; ++i)
        times.append(i);
    const QString path = writeFile(m_dir, QStringLiteral("dense.tavrarec"), framesAt(times));
    ReplayPlayer player;
    player.clock()->freeze();
    QVERIFY(player.open(path));
    player.setSpeed(8);
    QSignalSpy bytes(&player, &ReplayPlayer::serverBytes);
    player.play();
    // play() hands out the record at time 0 immediately, before any tick.
    QCOMPARE(payloadsOf(bytes).size(), 1);

    bytes.clear();
    player.clock()->advance(ReplayPlayer::kTickMs);
    QCOMPARE(bytes.count(), 1);
    // 64 records fall in the first tick (times 1 to 64), plus the one from play() makes 65.
    const int perTick = ReplayPlayer::kTickMs * 8;
    QCOMPARE(payloadsOf(bytes).size(), perTick);
    QCOMPARE(player.framesPlayed(), 1 + perTick);

    // The rest comes out a tick at a time: 399 ms of recording is done by
    // the seventh tick.
    bytes.clear();
    player.clock()->advance(6 * ReplayPlayer::kTickMs);
    QVERIFY(player.finished());
    QCOMPARE(player.framesPlayed(), 400);
    // Each of the six ticks makes exactly one serverBytes emission, however many records it
    // carries.
    QCOMPARE(bytes.count(), 6);
}

void TestReplayPlayer::pauseSpeedAndRestart()
{
    const QString path
        = writeFile(m_dir, QStringLiteral("pause.tavrarec"), framesAt({ 0, 100, 200, 300, 5000 }));
    ReplayPlayer player;
    player.clock()->freeze();
    QVERIFY(player.open(path));
    SignalRecorder order(&player);
    player.play();
    // The order matters: rewound comes before playingChanged, and both before the first bytes.
    QCOMPARE(order.names().mid(0, 3),
        (QList<QByteArray> { "rewound", "playingChanged", "serverBytes" }));
    player.clock()->advance(152);
    QCOMPARE(player.positionMs(), 152);

    player.togglePause();
    QVERIFY(!player.playing());
    player.clock()->advance(1000);
    QCOMPARE(player.positionMs(), 152);
    // The frames at 0 and 100 are out; the paused second of clock time handed out nothing.
    QCOMPARE(player.framesPlayed(), 2);

    // Speed doubles and halves within its bounds, paused or not.
    for (qreal expected : { 2.0, 4.0, 8.0, 8.0 }) {
        player.faster();
        QCOMPARE(player.speed(), expected);
    }
    for (qreal expected : { 4.0, 2.0, 1.0, 0.5, 0.5 }) {
        player.slower();
        QCOMPARE(player.speed(), expected);
    }
    player.setSpeed(100);
    QCOMPARE(player.speed(), ReplayPlayer::kMaxSpeed);

    // A change of speed while playing keeps the time played so far.
    player.setSpeed(1);
    player.togglePause();
    QVERIFY(player.playing());
    player.clock()->advance(96);
    // 152 already played plus 96 ms at speed 1 gives 248.
    QCOMPARE(player.positionMs(), 248);
    player.setSpeed(4);
    player.clock()->advance(96);
    // 248 plus 96 ms at speed 4 (384 ms of recording) gives 632, which passes the frames at 200
    // and 300, so four are out.
    QCOMPARE(player.positionMs(), 632);
    QCOMPARE(player.framesPlayed(), 4);

    order.clear();
    // Restart goes back to 0, keeps playing and keeps speed 4, and hands out the frame at 0 again
    // after rewound.
    player.restart();
    QCOMPARE(player.positionMs(), 0);
    QVERIFY(player.playing());
    QCOMPARE(player.framesPlayed(), 1);
    QVERIFY(order.names().contains("rewound"));
    QVERIFY(order.names().indexOf("rewound") < order.names().indexOf("serverBytes"));
    QCOMPARE(player.speed(), 4.0);

    // At the end, play starts over.
    player.clock()->advance(2000);
    QVERIFY(player.finished());
    QCOMPARE(player.positionMs(), 5000);
    // play() on a finished replay starts it over rather than doing nothing.
    player.play();
    QVERIFY(!player.finished());
    QVERIFY(player.playing());
    QCOMPARE(player.framesPlayed(), 1);
}

// The player's own steps and lines and the reconnection marks come out
// between the frames they were recorded between.
void TestReplayPlayer::playerRecordsInTheirPlace()
{
    // These record times are raw, not scaled by 1000, so all seven records lie within the first
    // tick at speed 8.
    QByteArray bytes = encodeHeader(sampleHeader());
    bytes += encodeRecord(Kind::ServerFrame, 0, framePayload(0));
    bytes += encodeRecord(Kind::StepSent, 10, stepPayload(-1, 1));
    bytes += encodeRecord(Kind::ServerFrame, 20, framePayload(1));
    bytes += encodeRecord(
        Kind::ChatSent, 30, chatPayload(QStringLiteral("local"), QStringLiteral("hej")));
    // A reconnection mark carries no payload.
    bytes += encodeRecord(Kind::Reconnected, 40, {});
    bytes += encodeRecord(Kind::ServerFrame, 50, framePayload(2));
    bytes += encodeRecord(Kind::End, 60, endPayload(EndReason::Closed));
    const QString path = writeFile(m_dir, QStringLiteral("mixed.tavrarec"), bytes);

    ReplayPlayer player;
    player.clock()->freeze();
    QVERIFY(player.open(path));
    SignalRecorder order(&player);
    QSignalSpy steps(&player, &ReplayPlayer::stepSent);
    QSignalSpy chats(&player, &ReplayPlayer::chatSent);
    QSignalSpy frames(&player, &ReplayPlayer::serverBytes);
    player.setSpeed(8);
    player.play();
    player.clock()->advance(ReplayPlayer::kTickMs);

    QList<QByteArray> handedOut;
    // State signals such as playingChanged are dropped; only the signals that hand a record out
    // are compared in order.
    for (const QByteArray &name : order.names()) {
        if (name == "serverBytes" || name == "stepSent" || name == "chatSent"
            || name == "reconnected")
            handedOut.append(name);
    }
    QCOMPARE(handedOut,
        (QList<QByteArray> {
            "serverBytes", "stepSent", "serverBytes", "chatSent", "reconnected", "serverBytes" }));
    QCOMPARE(payloadsOf(frames),
        (QList<QByteArray> { framePayload(0), framePayload(1), framePayload(2) }));
    // The step's two arguments come out as they went into stepPayload.
    QCOMPARE(steps.at(0), (QList<QVariant> { -1, 1 }));
    QCOMPARE(chats.at(0), (QList<QVariant> { QStringLiteral("local"), QStringLiteral("hej") }));
    QVERIFY(player.finished());
}

void TestReplayPlayer::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("framesBefore");

    // The good part is frames at 0, 100 and 200 ms; the next record, at 300 ms, would be due
    // within the one second each row plays.
    const QByteArray good = framesAt({ 0, 100, 200 });
    const QByteArray next = encodeRecord(Kind::ServerFrame, 300'000, framePayload(3));
    QTest::addRow("cut inside a record") << good + next.left(next.size() - 2) << 3;
    QTest::addRow("cut inside a record header") << good + next.left(5) << 3;
    QByteArray unknownKind = next;
    // The row treats byte 0 of a record as its kind and puts a value there that no kind uses.
    unknownKind[0] = char(0x7f);
    QTest::addRow("unknown kind") << good + unknownKind << 3;
    // A record at 50 ms after one at 200 ms.
    QTest::addRow("time going back")
        << good + encodeRecord(Kind::ServerFrame, 50'000, framePayload(3)) << 3;
    QByteArray huge = next;
    // The row treats bytes 9 to 12 of the record as its length and sets them to a value no bound
    // allows.
    huge[9] = char(0xff);
    huge[10] = char(0xff);
    huge[11] = char(0xff);
    huge[12] = char(0x7f);
    QTest::addRow("a length past every bound") << good + huge << 3;
    // Damage straight after the header, so no frame plays before it.
    QTest::addRow("damage right after the header")
        << encodeHeader(sampleHeader()) + next.left(3) << 0;
}

void TestReplayPlayer::damagedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, framesBefore);

    const QString path = writeFile(m_dir, QStringLiteral("damaged.tavrarec"), bytes);
    ReplayPlayer player;
    player.clock()->freeze();
    // Opening succeeds; the damage is only found when playback reaches it.
    QVERIFY(player.open(path));
    QSignalSpy frames(&player, &ReplayPlayer::serverBytes);
    QSignalSpy error(&player, &ReplayPlayer::errorStringChanged);
    player.play();
    player.clock()->advance(1000);

    QCOMPARE(payloadsOf(frames).size(), framesBefore);
    // The error is reported once, after the good frames are handed out.
    QCOMPARE(error.count(), 1);
    QVERIFY2(
        player.errorString().contains(QStringLiteral("damaged")), qPrintable(player.errorString()));
    QVERIFY(!player.playing());
    // A stop on damage is neither playing nor finished, which tells it apart from reaching the
    // end.
    QVERIFY(!player.finished());
    const int stoppedAt = player.positionMs();
    // The position is at least the last good frame's time, e.g. 200 ms when three frames played.
    QVERIFY(stoppedAt >= (framesBefore - 1) * 100);

    // Nothing plays on past the damage; a restart plays up to it again.
    player.play();
    player.clock()->advance(1000);
    // play() after the damage does not move the position or hand anything out.
    QCOMPARE(player.positionMs(), stoppedAt);
    QCOMPARE(payloadsOf(frames).size(), framesBefore);
    player.restart();
    player.clock()->advance(1000);
    // The spy keeps the first run's frames, so restarting and reaching the damage again doubles
    // the count; the error message stays set.
    QCOMPARE(payloadsOf(frames).size(), 2 * framesBefore);
    QVERIFY(!player.errorString().isEmpty());
}

void TestReplayPlayer::unplayableFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("exists");

    // The path is never written, so the file does not exist.
    QTest::addRow("no such file") << QByteArray() << false;
    QTest::addRow("empty file") << QByteArray() << true;
    QTest::addRow("not a recording") << QByteArray("PNG\r\n and then some more bytes") << true;
    // The first 12 bytes of a valid header, too few to read it.
    QTest::addRow("header cut short") << encodeHeader(sampleHeader()).left(12) << true;
}

void TestReplayPlayer::unplayableFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, exists);

    const QString path = exists ? writeFile(m_dir, QStringLiteral("unplayable.tavrarec"), bytes)
                                : m_dir.filePath(QStringLiteral("missing.tavrarec"));
    ReplayPlayer player;
    player.clock()->freeze();
    QSignalSpy rewound(&player, &ReplayPlayer::rewound);
    // open() fails, yet the player stays active so the page can show the message.
    QVERIFY(!player.open(path));
    // The page opens all the same, to say why.
    QVERIFY(player.active());
    QVERIFY2(player.errorString().startsWith(QStringLiteral("Cannot play this recording: ")),
        qPrintable(player.errorString()));
    // play() on an unopened recording neither starts playing nor rewinds, and the duration stays
    // 0.
    player.play();
    player.clock()->advance(100);
    QVERIFY(!player.playing());
    QCOMPARE(rewound.count(), 0);
    QCOMPARE(player.durationMs(), 0);
}

// The player runs without a window, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestReplayPlayer)
#include "tst_replayplayer.moc"
