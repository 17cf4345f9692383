// Recording a game session in the client: every frame the server sent, as it
// came, the player's steps and chat lines, a mark where the link was made
// again; nothing of the login, the token or the password; one file per
// session in a directory, under a name that cannot leave it.

#include "record/recordingreader.h"
#include "record/sessionrecorder.h"

#include "sessionfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTest>

using namespace sessionfixture;
using namespace Recording;

// Every test that logs in builds its own Session from the fixture, so only the certificate and the
// settings directory are shared between slots; initTestCase must run first because each login uses
// the certificate it makes.
class TestSessionRecording : public QObject {
    Q_OBJECT

    TestCertificate m_certificate;
    // Holds the INI settings that initTestCase points QSettings at, so the runs never read or
    // write the user's own settings; it lives as long as the test object.
    QTemporaryDir m_settingsDir;

private slots:
    void initTestCase();
    void recordsASessionAcrossAReconnection();
    void oneFilePerSessionInADirectory();
    void theOneFileHoldsTheFirstSession();
    void fileNames_data();
    void fileNames();
};

namespace {

// Reads a recording from its header to its last record; a file that will not open gives a warning
// and an empty list, so the callers' comparisons fail instead of crashing, and the header is left
// untouched then.
QList<Record> readAll(const QString &path, Header *header = nullptr)
{
    RecordingReader reader;
    if (!reader.open(path)) {
        qWarning() << reader.errorString();
        return {};
    }
    if (header)
        *header = reader.header();
    QList<Record> records;
    Record record;
    while (reader.readNext(record))
        records.append(record);
    // readNext returns false both at a clean end and on a damaged record; only the second case is
    // reported, and the records read before the damage are still returned.
    if (!reader.atEnd())
        qWarning() << reader.errorString();
    return records;
}

// Keeps only the server frames, in file order, so they can be compared one for one with what the
// fake server sent.
QList<QByteArray> framesOf(const QList<Record> &records)
{
    QList<QByteArray> frames;
    for (const Record &record : records) {
        if (record.kind == Kind::ServerFrame)
            frames.append(record.bytes);
    }
    return frames;
}

// Only the id and the name are set; every other field of the character keeps its default.
gm::Character named(int id, const QString &name)
{
    gm::Character character;
    character.characterId = id;
    character.name = name;
    return character;
}

} // namespace

// The organisation and application names decide where QSettings keeps its INI file, and the
// version set here is what the recording header's clientVersion must equal later.
void TestSessionRecording::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    QCoreApplication::setOrganizationName(QStringLiteral("tavra-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_sessionrecording"));
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    // The certificate comes from an external tool; when the tool fails, the whole case stops here
    // instead of failing in each login.
    m_certificate = TestCertificate::create();
    QVERIFY2(m_certificate.isValid(), "the openssl tool could not make a test certificate");
}

void TestSessionRecording::recordsASessionAcrossAReconnection()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("session.tavrarec"));
    Session s;
    // The file is set before login and before connecting, so the first game session on this
    // backend is recorded to this path.
    s.backend.setRecordFile(path);
    QVERIFY(s.logIn(m_certificate));
    // Chat goes out over HTTP; the fake answers 201 so sendChat completes and its request can be
    // counted.
    s.http.setResponse("/api/chat/send", 201, "Created", "{}");
    // Small delays let the reconnection after closeLast happen well within the QTRY wait.
    s.backend.session()->setReconnectDelaysMs(100, 400);

    QList<QByteArray> sent;
    // Every server frame goes through this lambda, so `sent` is the exact list the recording must
    // hold, in order.
    auto send = [&](const QByteArray &payload) {
        sent.append(payload);
        s.game.sendFrame(payload);
    };
    QVERIFY(s.startConnecting(7));
    // The client's first frame on the link is its login; it is kept to prove further down that it
    // never reaches the file.
    const QByteArray login = s.game.receivedFrames().first();
    send(gm::character(named(7, QStringLiteral("Ayla"))));
    // The character frame completes the entry, and only then is the recorder expected to have the
    // file open.
    QTRY_COMPARE(s.connected.count(), 1);
    QCOMPARE(s.backend.session()->recorder()->currentFile(), path);
    send(gm::mapChunk(0, 0, 2, 1, { { 1 }, { 2, 3 } }));
    send(gm::position(10, 20, 180));
    QTRY_COMPARE(s.backend.gameCharacter()->y(), 20);
    // A step of (1, -1); the client sends it as its second frame, which the wait on receivedFrames
    // confirms, and it must appear as one StepSent event.
    s.backend.move(1, -1);
    QTRY_COMPARE(s.game.receivedFrames().size(), 2);
    send(gm::position(11, 19, 180));
    // A frame the client refuses is recorded all the same: it is what came.
    send(QByteArray("\xff\xff\xff", 3));
    // The blanks around the text are expected to be trimmed in the recorded chat, giving "hello
    // there" below.
    s.backend.sendChat(QStringLiteral("global"), QStringLiteral("  hello there  "));
    QTRY_COMPARE(s.http.requestsFor("/api/chat/send").size(), 1);
    QTRY_COMPARE(s.backend.gameCharacter()->x(), 11);

    s.game.clearReceived();
    // Closing the server's end of the link puts the client in Reconnecting instead of ending the
    // session, so the same file keeps recording.
    s.game.closeLast();
    QTRY_COMPARE(s.backend.linkState(), GameLink::State::Reconnecting);
    QVERIFY(s.waitForLogin(7));
    // Index in `sent` of the first frame on the new link, used to check where the Reconnected mark
    // sits.
    const int beforeReturn = int(sent.size());
    send(gm::character(named(7, QStringLiteral("Ayla"))));
    QTRY_COMPARE(s.backend.linkState(), GameLink::State::Connected);
    send(gm::position(12, 19, 180));
    QTRY_COMPARE(s.backend.gameCharacter()->x(), 12);
    // Disconnecting ends the recording: currentFile empties and the file's last record must be End
    // with reason Closed.
    s.backend.disconnectFromGame();
    QVERIFY(s.backend.session()->recorder()->currentFile().isEmpty());

    Header header;
    const QList<Record> records = readAll(path, &header);
    QCOMPARE(header.characterId, 7);
    QCOMPARE(header.characterName, QStringLiteral("Ayla"));
    QCOMPARE(header.clientVersion, QStringLiteral("9.8.7"));
    QCOMPARE(header.stepTimeMs, quint32(GameSession::kDefaultStepDurationMs));
    // The start time must lie within ten minutes of now, which allows for slow machines but not
    // for a zero or a time in the wrong unit.
    QVERIFY(qAbs(header.startTimeMs - QDateTime::currentMSecsSinceEpoch()) < 10 * 60 * 1000);

    // Only server frames are compared: the list must equal `sent` exactly, the refused bytes
    // included and the client's login absent.
    QCOMPARE(framesOf(records), sent);
    QList<Kind> events;
    for (const Record &record : records) {
        if (record.kind != Kind::ServerFrame)
            events.append(record.kind);
    }
    // Events keep the order they happened in: step, chat, the reconnection mark, then End, with no
    // event for the login or for entering the game.
    QCOMPARE(events, (QList { Kind::StepSent, Kind::ChatSent, Kind::Reconnected, Kind::End }));
    for (const Record &record : records) {
        if (record.kind == Kind::StepSent) {
            int dx = 0;
            int dy = 0;
            QVERIFY(decodeStep(record.bytes, &dx, &dy));
            QCOMPARE(QPoint(dx, dy), QPoint(1, -1));
        } else if (record.kind == Kind::ChatSent) {
            QString channel;
            QString text;
            QVERIFY(decodeChat(record.bytes, &channel, &text));
            QCOMPARE(channel, QStringLiteral("global"));
            QCOMPARE(text, QStringLiteral("hello there"));
        }
    }
    // The mark sits right before the first frame of the new link.
    qsizetype mark = -1;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records.at(i).kind == Kind::Reconnected)
            mark = i;
    }
    // The mark must not be the final record, since the new link's first frame has to follow it.
    QVERIFY(mark >= 0 && mark + 1 < records.size());
    QCOMPARE(records.at(mark + 1).bytes, sent.at(beforeReturn));
    // The variable starts at a reason other than Closed, so the comparison proves decodeEnd wrote
    // it.
    EndReason reason = EndReason::SizeLimit;
    QVERIFY(decodeEnd(records.last().bytes, &reason));
    QCOMPARE(reason, EndReason::Closed);

    // The raw bytes are searched, so none of the login data may appear in any field, header
    // included.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.contains(kToken.toUtf8()));
    QVERIFY(!bytes.contains(login));
    QVERIFY(!bytes.contains("secret"));
    QVERIFY(!bytes.contains("ayla@example.org"));
}

void TestSessionRecording::oneFilePerSessionInADirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A nested directory that does not exist yet; the test expects the recorder to create it.
    const QString recordings = dir.filePath(QStringLiteral("made/for/it"));
    Session s;
    s.backend.setRecordDirectory(recordings);
    QVERIFY(s.logIn(m_certificate));

    // A character that is not let in leaves no file.
    QVERIFY(s.startConnecting(8));
    s.game.sendFrame(gm::error(QStringLiteral("No such character")));
    QTRY_COMPARE(s.failed.count(), 1);
    // The failed attempt is ended before the next connect; the count of two files below shows it
    // left nothing.
    s.backend.disconnectFromGame();

    // The first name tries to climb out of the directory; its file must still land inside it,
    // named from what remains.
    const QStringList names = { QStringLiteral("../../Bo"), QStringLiteral("Ayla") };
    // Each pass connects as a different character, ids 7 and 8, on the same login, so each pass is
    // its own session and file.
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY(s.startConnecting(7 + i));
        s.game.sendFrame(gm::character(named(7 + i, names.at(i))));
        // connected counts across passes: 1 after the first pass, 2 after the second.
        QTRY_COMPARE(s.connected.count(), i + 1);
        s.game.sendFrame(gm::position(i, i, 200));
        QTRY_COMPARE(s.backend.gameCharacter()->x(), i);
    }
    s.backend.disconnectFromGame();

    // Reverse name order puts the "Bo-" file first, matching the order of `names`; Hidden makes a
    // name that starts with a dot count too.
    const QStringList files
        = QDir(recordings).entryList(QDir::Files | QDir::Hidden, QDir::Name | QDir::Reversed);
    QCOMPARE(files.size(), 2);
    QVERIFY2(files.at(0).startsWith(QStringLiteral("Bo-")), qPrintable(files.at(0)));
    QVERIFY2(files.at(1).startsWith(QStringLiteral("Ayla-")), qPrintable(files.at(1)));
    for (int i = 0; i < names.size(); ++i) {
        Header header;
        const QList<Record> records = readAll(QDir(recordings).filePath(files.at(i)), &header);
        QCOMPARE(header.characterName, names.at(i));
        // Two frames per file, the character frame and one position, so no frame of the other
        // session leaked in.
        QCOMPARE(framesOf(records).size(), 2);
        QCOMPARE(framesOf(records).last(), gm::position(i, i, 200));
    }
}

void TestSessionRecording::theOneFileHoldsTheFirstSession()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("first.tavrarec"));
    // Captures log messages so the notice about the unrecorded session can be checked.
    LogCapture log;
    Session s;
    s.backend.setRecordFile(path);
    QVERIFY(s.logIn(m_certificate));
    QVERIFY(s.enterGame(7));
    // A second entry while a single file, not a directory, is set starts a session the test
    // expects to be left out of the file.
    QVERIFY(s.enterGame(8));
    s.game.sendFrame(gm::position(3, 3, 200));
    QTRY_COMPARE(s.backend.gameCharacter()->x(), 3);
    s.backend.disconnectFromGame();

    Header header;
    const QList<Record> records = readAll(path, &header);
    QCOMPARE(header.characterId, 7);
    // The file holds only the first session's character frame; the second character and the later
    // position frame are absent.
    QCOMPARE(framesOf(records), QList { gm::character(named(7, QStringLiteral("Ayla"))) });
    QVERIFY(log.contains(QtInfoMsg,
        QStringLiteral("SessionRecorder: this session is not recorded; \"%1\" holds the first one")
            .arg(path)));
}

void TestSessionRecording::fileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    // The suffix is the start time given in fileNames, to the second, after a dash.
    QTest::addRow("plain") << "Ayla"
                           << "Ayla-20261213-071502";
    QTest::addRow("letters beyond ASCII") << "Åsa Ünder"
                                          << "Åsa_Ünder-20261213-071502";
    // As the rows show, each run of unusable characters becomes one underscore and such runs at
    // either end are dropped, so a path going up keeps only its last parts and a leading dot or
    // dash is lost.
    QTest::addRow("path up") << "../../etc/passwd"
                             << "etc_passwd-20261213-071502";
    QTest::addRow("hidden") << ".profile"
                            << "profile-20261213-071502";
    QTest::addRow("windows separators") << "C:\\Users\\x"
                                        << "C_Users_x-20261213-071502";
    QTest::addRow("leading dash") << "--rm"
                                  << "rm-20261213-071502";
    QTest::addRow("control characters") << "a\nb\tc\x01"
                                        << "a_b_c-20261213-071502";
    // When nothing usable is left, the stem falls back to "character-" and the id, 42 here.
    QTest::addRow("nothing usable") << "../.."
                                    << "character-42-20261213-071502";
    QTest::addRow("empty") << ""
                           << "character-42-20261213-071502";
    // A 300-character name is cut to kMaxFileNameStem characters before the time suffix is added.
    QTest::addRow("long") << QString(300, u'x')
                          << QString(SessionRecorder::kMaxFileNameStem, u'x') + "-20261213-071502";
}

void TestSessionRecording::fileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    // The 999 ms show that the suffix is cut to the second, not rounded: the expected text ends in
    // 02, not 03.
    const QDateTime start(QDate(2026, 12, 13), QTime(7, 15, 2, 999), Qt::UTC);
    QCOMPARE(SessionRecorder::fileNameFor(name, 42, start), expected);
}

QTEST_GUILESS_MAIN(TestSessionRecording)
#include "tst_sessionrecording.moc"
