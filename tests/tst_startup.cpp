// Start-up of the real executable: a copy of it is laid out in a temporary
// tree with an on-disk root file that reports what it sees and quits, so the
// command-line switch, the import path choice and the exit status are checked
// as a user would meet them.

#include "record/recording.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <QTest>
#include <QUrl>

#include <memory>

namespace {

// One minute per start; a process still running then is killed, and the test fails on `finished`.
constexpr int kProcessTimeoutMs = 60000;
// Each probe logs one line starting with this prefix; run() reads the rest of such a line as JSON.
const QByteArray kProbePrefix = "probe: ";

// Reports the start-up decisions; QtQuick comes from the default import path.
const QByteArray kIdentityProbe = R"qml(import QtQuick
Item {
    Component.onCompleted: {
        console.log("probe: " + JSON.stringify({
            developmentMode: client.developmentMode,
            backendUrl: client.backendUrl,
            gameHost: client.gameHost,
            gamePort: client.gamePort,
            saveCredentials: client.saveCredentials,
            savedEmail: client.savedEmail,
            name: Qt.application.name,
            version: Qt.application.version,
            fontFamily: Qt.application.font.family,
            fontPixelSize: Qt.application.font.pixelSize
        }))
        Qt.quit()
    }
}
)qml";

// Reports the replay once the event loop runs, where the client starts it.
const QByteArray kReplayProbe = R"qml(import QtQuick
Item {
    Timer {
        running: true
        interval: 1
        onTriggered: {
            console.log("probe: " + JSON.stringify({
                active: client.replay.active,
                playing: client.replay.playing || client.replay.finished,
                durationMs: client.replay.durationMs,
                error: client.replay.errorString
            }))
            Qt.quit()
        }
    }
}
)qml";

// Reports which copy of the module "Probe" the engine found.
const QByteArray kImportProbe = R"qml(import QtQml
import Probe
QtObject {
    property QtObject found: Where {}
    Component.onCompleted: {
        console.log("probe: " + JSON.stringify({ where: found.where, dir: found.dir }))
        Qt.quit()
    }
}
)qml";

// Creates any missing parent directories first and returns true only if the whole content was
// written; Truncate replaces a file already there.
bool writeFile(const QString &path, const QByteArray &content)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(content) == content.size();
}

// A module "Probe" whose type tells which directory it was loaded from.
bool writeProbeModule(const QString &importDir, const QByteArray &tag)
{
    // Writes a qmldir declaring the type Where 1.0 and a Where.qml whose `where` is the tag and
    // whose `dir` is the URL of its own directory as the engine resolves it.
    return writeFile(
               importDir + QStringLiteral("/Probe/qmldir"), "module Probe\nWhere 1.0 Where.qml\n")
        && writeFile(importDir + QStringLiteral("/Probe/Where.qml"),
            "import QtQml\nQtObject {\n    readonly property string where: \"" + tag
                + "\"\n    readonly property string dir: Qt.resolvedUrl(\".\")\n}\n");
}

// Outcome of one run of the client; the defaults describe a process that never reported, so a
// field left unset cannot pass as success.
struct Run {
    bool finished = false;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    QByteArray output;
    QJsonObject probe; // empty when the root file printed nothing
};

} // namespace

// init gives every slot, and every data row, a fresh tree with its own copy of the executable, and
// cleanup removes it, so no row sees the settings, modules or files of another.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void identity();
    void developmentSwitch_data();
    void developmentSwitch();
    void recordSwitchNeedsAPath_data();
    void recordSwitchNeedsAPath();
    void replaySwitch_data();
    void replaySwitch();
    void importPathChoice_data();
    void importPathChoice();
    void brokenRootFile_data();
    void brokenRootFile();

private:
    QString path(const QString &relative) const { return m_tree->filePath(relative); }
    // Starts the copied executable with the given arguments in a controlled environment, waits for
    // it, and collects its merged output and probe line.
    Run run(const QStringList &arguments = {});

    // root/bin/tavra-client (the executable's directory D is root/bin),
    // root/qml/main.qml, root/home for the settings and caches.
    std::unique_ptr<QTemporaryDir> m_tree;
};

void TestStartup::init()
{
    m_tree = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tree->isValid());
    QVERIFY(QDir().mkpath(path(QStringLiteral("bin"))));
    // home receives HOME and the XDG folders in run(), so settings and caches stay inside the
    // tree.
    QVERIFY(QDir().mkpath(path(QStringLiteral("home"))));

    // A copy, not a link: the executable's directory is taken from its real path.
    const QString source = QStringLiteral(TAVRA_CLIENT_EXECUTABLE);
    const QString target = path(QStringLiteral("bin/tavra-client"));
    QVERIFY2(QFile::copy(source, target), qPrintable(source));
    // The copy gets the source's permission bits, so it stays executable.
    QVERIFY(QFile::setPermissions(target, QFile::permissions(source)));
}

void TestStartup::cleanup() { m_tree.reset(); }

Run TestStartup::run(const QStringList &arguments)
{
    // Starts from the current environment and then overrides whatever would make the result depend
    // on the user or the machine.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = path(QStringLiteral("home"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    // The offscreen platform lets the client run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Logging goes to stderr and the pattern keeps only the message, so a probe line begins with
    // the prefix exactly as run() looks for it.
    env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{message}"));
    // With the disk cache off, compiled QML from another tree is never reused.
    env.insert(QStringLiteral("QML_DISABLE_DISK_CACHE"), QStringLiteral("1"));
    // Import paths and a style set in the caller's environment are removed, since importPathChoice
    // checks which directory the client picks by itself.
    for (const char *name : { "QML_IMPORT_PATH", "QML2_IMPORT_PATH", "QT_QUICK_CONTROLS_STYLE" })
        env.remove(QString::fromLatin1(name));

    QProcess process;
    process.setProcessEnvironment(env);
    // stdout and stderr are merged into one stream, so error messages and the probe line both land
    // in output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path(QStringLiteral("bin/tavra-client")), arguments);

    Run result;
    result.finished = process.waitForFinished(kProcessTimeoutMs);
    // A hung process is killed and reaped; finished stays false and the exit fields then describe
    // the kill.
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.exitStatus = process.exitStatus();
    result.exitCode = process.exitCode();
    result.output = process.readAll();
    // Every line is scanned and the last probe line wins; a probe line that is not a JSON object
    // leaves an empty object.
    for (const QByteArray &line : result.output.split('\n')) {
        if (line.startsWith(kProbePrefix))
            result.probe = QJsonDocument::fromJson(line.mid(kProbePrefix.size())).object();
    }
    return result;
}

void TestStartup::identity()
{
    // The identity probe prints what the client set up and quits at once, so the exit code is the
    // client's normal one.
    QVERIFY(writeFile(path(QStringLiteral("qml/main.qml")), kIdentityProbe));
    const Run result = run();
    QVERIFY2(result.finished, result.output.constData());
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(!result.probe.isEmpty(), result.output.constData());

    QCOMPARE(result.probe.value(QLatin1String("name")).toString(), QStringLiteral("tavra-client"));
    QCOMPARE(result.probe.value(QLatin1String("version")).toString(), QStringLiteral("0.1.0"));
    // The expected family depends on whether one font is installed on this machine; otherwise the
    // fallback family applies.
    const QString family = QFontDatabase::hasFamily(QStringLiteral("Cinzel"))
        ? QStringLiteral("Cinzel")
        : QStringLiteral("Georgia");
    QCOMPARE(result.probe.value(QLatin1String("fontFamily")).toString(), family);
    QCOMPARE(result.probe.value(QLatin1String("fontPixelSize")).toInt(), 14);
    // With no arguments the client is not in development mode and points at the production backend
    // and game host fixed at build time.
    QCOMPARE(result.probe.value(QLatin1String("developmentMode")).toBool(), false);
    QCOMPARE(result.probe.value(QLatin1String("backendUrl")).toString(),
        QStringLiteral(TAVRA_PRODUCTION_BACKEND_URL));
    QCOMPARE(result.probe.value(QLatin1String("gameHost")).toString(),
        QStringLiteral(TAVRA_PRODUCTION_GAME_HOST));
    // The game port is 4112 in both modes, as developmentSwitch also checks.
    QCOMPARE(result.probe.value(QLatin1String("gamePort")).toInt(), 4112);
}

void TestStartup::developmentSwitch_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("development");

    // Only the exact "-d" or "--development-mode" turns the mode on, wherever it stands among the
    // arguments and however often it is repeated.
    QTest::addRow("no arguments") << QStringList() << false;
    QTest::addRow("-d") << QStringList { QStringLiteral("-d") } << true;
    QTest::addRow("--development-mode")
        << QStringList { QStringLiteral("--development-mode") } << true;
    QTest::addRow("after other arguments")
        << QStringList { QStringLiteral("--verbose"), QStringLiteral("x"), QStringLiteral("-d") }
        << true;
    QTest::addRow("repeated") << QStringList { QStringLiteral("-d"),
        QStringLiteral("--development-mode"), QStringLiteral("-d") }
                              << true;
    // Near misses: another case, an appended value, an abbreviation.
    QTest::addRow("-D") << QStringList { QStringLiteral("-D") } << false;
    QTest::addRow("--Development-Mode")
        << QStringList { QStringLiteral("--Development-Mode") } << false;
    QTest::addRow("--development-mode=1")
        << QStringList { QStringLiteral("--development-mode=1") } << false;
    QTest::addRow("-d=1") << QStringList { QStringLiteral("-d=1") } << false;
    QTest::addRow("--dev") << QStringList { QStringLiteral("--dev") } << false;
    QTest::addRow("-development-mode")
        << QStringList { QStringLiteral("-development-mode") } << false;
    QTest::addRow("-dd") << QStringList { QStringLiteral("-dd") } << false;
    QTest::addRow("d") << QStringList { QStringLiteral("d") } << false;
    QTest::addRow("with a blank") << QStringList { QStringLiteral("-d ") } << false;
    // A recording's path is taken whole, whatever it looks like.
    QTest::addRow("beside a recording") << QStringList { QStringLiteral("--record-dir"),
        QStringLiteral("rec"), QStringLiteral("-d") }
                                        << true;
    // "--record" takes the next argument as its path, so this "-d" is a file name and not the
    // switch.
    QTest::addRow("as a recording's path")
        << QStringList { QStringLiteral("--record"), QStringLiteral("-d") } << false;
}

void TestStartup::developmentSwitch()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, development);

    // Remembered credentials are read first and not touched by the switch.
    QSettings::setPath(
        QSettings::NativeFormat, QSettings::UserScope, path(QStringLiteral("home/.config")));
    {
        // The block ends before the client starts, so the settings object is destroyed and its
        // values are on disk when the client reads them.
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QString(),
            QStringLiteral("tavra-client"));
        settings.setValue(QStringLiteral("tavra/saveCredentials"), true);
        settings.setValue(QStringLiteral("tavra/savedEmail"), QStringLiteral("dev@example.org"));
    }
    QVERIFY(writeFile(path(QStringLiteral("qml/main.qml")), kIdentityProbe));

    const Run result = run(arguments);
    QVERIFY2(result.finished, result.output.constData());
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(!result.probe.isEmpty(), result.output.constData());
    QCOMPARE(result.probe.value(QLatin1String("developmentMode")).toBool(), development);
    const QString backendUrl = result.probe.value(QLatin1String("backendUrl")).toString();
    const QString gameHost = result.probe.value(QLatin1String("gameHost")).toString();
    // In development mode the backend URL must be plain http on port 8000 at the game server's
    // host, and that host must be a loopback name or address.
    if (development) {
        const QUrl url(backendUrl);
        QCOMPARE(url.scheme(), QStringLiteral("http"));
        QCOMPARE(url.port(), 8000);
        QCOMPARE(url.host(), gameHost);
        QVERIFY(gameHost == QLatin1String("localhost") || gameHost.startsWith(QLatin1String("127."))
            || gameHost == QLatin1String("::1"));
    } else {
        QCOMPARE(backendUrl, QStringLiteral(TAVRA_PRODUCTION_BACKEND_URL));
        QCOMPARE(gameHost, QStringLiteral(TAVRA_PRODUCTION_GAME_HOST));
    }
    QCOMPARE(result.probe.value(QLatin1String("gamePort")).toInt(), 4112);
    // The saved credentials come through unchanged in every row, with the switch on or off.
    QCOMPARE(result.probe.value(QLatin1String("saveCredentials")).toBool(), true);
    QCOMPARE(result.probe.value(QLatin1String("savedEmail")).toString(),
        QStringLiteral("dev@example.org"));
}

void TestStartup::recordSwitchNeedsAPath_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");

    // A switch that needs a path fails when it is last or is given an empty string, even when the
    // other switches are valid.
    QTest::addRow("--record last")
        << QStringList { QStringLiteral("-d"), QStringLiteral("--record") }
        << QByteArray("tavra-client: --record needs a path");
    QTest::addRow("--replay last") << QStringList { QStringLiteral("--replay") }
                                   << QByteArray("tavra-client: --replay needs a path");
    QTest::addRow("--record-dir empty") << QStringList { QStringLiteral("--record-dir"), QString() }
                                        << QByteArray("tavra-client: --record-dir needs a path");
}

void TestStartup::recordSwitchNeedsAPath()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    QVERIFY(writeFile(path(QStringLiteral("qml/main.qml")), kIdentityProbe));
    const Run result = run(arguments);
    QVERIFY2(result.finished, result.output.constData());
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    // Bad arguments end with code 2, apart from the 1 that brokenRootFile expects for a root file
    // that will not load.
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.output.contains(message), result.output.constData());
    // The window never opened.
    QVERIFY(result.probe.isEmpty());
}

// --replay plays the file once the pages are up; a file it cannot play
// still opens the window, which says why.
void TestStartup::replaySwitch_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("playable");

    // A minimal playable recording: a header, one server frame at time 0 and an End record; its
    // time of 60'000'000 is expected to show as 60000 ms of duration in replaySwitch.
    Recording::Header header;
    header.characterId = 2;
    header.characterName = QStringLiteral("Aldric");
    header.stepTimeMs = 220;
    QTest::addRow("a recording") << Recording::encodeHeader(header)
            + Recording::encodeRecord(Recording::Kind::ServerFrame, 0, QByteArray::fromHex("2200"))
            + Recording::encodeRecord(Recording::Kind::End, 60'000'000,
                Recording::endPayload(Recording::EndReason::Closed))
                                 << true;
    // Five plain bytes are no recording; the replay is still active, but not playing, with
    // duration 0 and an error text.
    QTest::addRow("not a recording") << QByteArray("hello") << false;
}

void TestStartup::replaySwitch()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, playable);
    // The replay probe waits for one timer tick, since the client starts the replay only once the
    // event loop runs.
    QVERIFY(writeFile(path(QStringLiteral("qml/main.qml")), kReplayProbe));
    const QString recording = path(QStringLiteral("session.tavrarec"));
    QVERIFY(writeFile(recording, file));
    const Run result = run({ QStringLiteral("--replay"), recording });
    QVERIFY2(result.finished, result.output.constData());
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(!result.probe.isEmpty(), result.output.constData());
    QCOMPARE(result.probe.value(QLatin1String("active")).toBool(), true);
    // playing also accepts finished, because a one-frame replay may end before the probe looks.
    QCOMPARE(result.probe.value(QLatin1String("playing")).toBool(), playable);
    QCOMPARE(result.probe.value(QLatin1String("durationMs")).toInt(), playable ? 60000 : 0);
    QCOMPARE(result.probe.value(QLatin1String("error")).toString().isEmpty(), playable);
}

void TestStartup::importPathChoice_data()
{
    QTest::addColumn<bool>("resources");
    QTest::addColumn<bool>("lib");
    QTest::addColumn<bool>("resourcesThroughLink");
    QTest::addColumn<QByteArray>("expected"); // empty: the module is not found

    QTest::addRow("both present, the first wins")
        << true << true << false << QByteArray("resources");
    QTest::addRow("only lib/qml") << false << true << false << QByteArray("lib");
    QTest::addRow("only ../Resources/qml") << true << false << false << QByteArray("resources");
    QTest::addRow("../Resources/qml through a link")
        << true << true << true << QByteArray("resources");
    QTest::addRow("neither") << false << false << false << QByteArray();
}

void TestStartup::importPathChoice()
{
    QFETCH(bool, resources);
    QFETCH(bool, lib);
    QFETCH(bool, resourcesThroughLink);
    QFETCH(QByteArray, expected);

    // D is root/bin: D/../Resources/qml is root/Resources/qml.
    QString resourcesDir = path(QStringLiteral("Resources/qml"));
    if (resourcesThroughLink) {
        resourcesDir = path(QStringLiteral("modules"));
        QVERIFY(QDir().mkpath(path(QStringLiteral("Resources"))));
        // A relative link root/Resources/qml to root/modules, which the client must follow.
        QVERIFY(QFile::link(QStringLiteral("../modules"), path(QStringLiteral("Resources/qml"))));
    }
    if (resources)
        QVERIFY(writeProbeModule(resourcesDir, "resources"));
    // lib/qml is looked for inside D itself, that is root/bin/lib/qml.
    if (lib)
        QVERIFY(writeProbeModule(path(QStringLiteral("bin/lib/qml")), "lib"));
    QVERIFY(writeFile(path(QStringLiteral("qml/main.qml")), kImportProbe));

    const Run result = run();
    QVERIFY2(result.finished, result.output.constData());
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    // With no module found, "import Probe" fails, no root object is made and the client exits with
    // 1 without printing a probe line.
    if (expected.isEmpty()) {
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.probe.isEmpty());
        return;
    }
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(!result.probe.isEmpty(), result.output.constData());
    QCOMPARE(result.probe.value(QLatin1String("where")).toString().toLatin1(), expected);
    // The engine was given the canonical directory: links and ".." resolved.
    const QString chosen = expected == "lib" ? path(QStringLiteral("bin/lib/qml")) : resourcesDir;
    const QString canonical = QFileInfo(chosen).canonicalFilePath();
    // An empty canonical path would mean the chosen directory does not exist.
    QVERIFY(!canonical.isEmpty());
    QCOMPARE(result.probe.value(QLatin1String("dir")).toString(),
        QUrl::fromLocalFile(canonical + QStringLiteral("/Probe/")).toString());
}

void TestStartup::brokenRootFile_data()
{
    QTest::addColumn<QByteArray>("rootFile");

    // Each row gives main.qml content from which the engine cannot make a root object.
    QTest::addRow("syntax error") << QByteArray("import QtQml\nQtObject { property int x: }\n");
    QTest::addRow("missing module") << QByteArray("import Tavra.NoSuchModule\nQtObject {}\n");
    QTest::addRow("unknown type") << QByteArray("import QtQml\nNoSuchType {}\n");
    QTest::addRow("empty file") << QByteArray();
    // Ten raw bytes instead of QML text; the explicit length keeps the zero bytes in the array.
    QTest::addRow("not QML") << QByteArray("\x89PNG\r\n\x1a\n\x00\x00", 10);
}

void TestStartup::brokenRootFile()
{
    QFETCH(QByteArray, rootFile);
    QVERIFY(writeFile(path(QStringLiteral("qml/main.qml")), rootFile));

    // No root object: exit status 1 at once, without entering the event loop.
    const Run result = run({ QStringLiteral("-d") });
    QVERIFY2(result.finished, result.output.constData());
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 1);
    // The load error names the root file, so the output must mention main.qml.
    QVERIFY(result.output.contains("main.qml"));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
