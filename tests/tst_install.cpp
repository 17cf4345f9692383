// The client as `cmake --install` lays it out: this build installed into a
// temporary prefix, the tree checked as a packager would, and the installed
// binary started to see that it finds its data in <prefix>/share/tavra.

#include "filetree.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using filetree::contents;
using filetree::readAll;

namespace {

constexpr int kProcessTimeoutMs = 60000;

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// The keys of the [Desktop Entry] group; other groups are left out.
QHash<QString, QString> desktopEntry(const QByteArray &text)
{
    QHash<QString, QString> keys;
    bool inEntry = false;
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (inEntry && eq > 0)
            keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return keys;
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void layout();
    void dataIsTheBuildsClientBundle();
    void desktopEntryStartsTheInstalledClient();
    void copyrightIsMachineReadable();
    void compressedDocuments_data();
    void compressedDocuments();
    void icons_data();
    void icons();
    void binaryCarriesNoRunPath();
    void installedClientFindsItsData();

private:
    QString path(const QString &relative) const { return m_prefix.filePath(relative); }

    QTemporaryDir m_prefix;
};

void TestInstall::initTestCase()
{
    // The prefix must not lie below the build tree: the search's walk upwards
    // would find the build's own data directory before share/tavra.
    QVERIFY(m_prefix.isValid());
    const QString build = QDir(QStringLiteral(TAVRA_BUILD_DIR)).canonicalPath();
    QVERIFY2(!QDir(m_prefix.path()).canonicalPath().startsWith(build + QLatin1Char('/')),
        "the temporary directory lies inside the build tree; set TMPDIR elsewhere");

    // `cmake --install` writes its manifest into the build tree; a test run
    // must leave the tree as it found it, so the manifest is put back.
    const QDir buildDir(QStringLiteral(TAVRA_BUILD_DIR));
    const QStringList buildEntries = entries(buildDir.path());
    const QString manifestPath = buildDir.filePath(QStringLiteral("install_manifest.txt"));
    const bool hadManifest = QFile::exists(manifestPath);
    const QByteArray manifest = hadManifest ? readAll(manifestPath) : QByteArray();

    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(TAVRA_CMAKE_COMMAND),
        { QStringLiteral("--install"), QStringLiteral(TAVRA_BUILD_DIR), QStringLiteral("--prefix"),
            m_prefix.path() });
    QVERIFY(install.waitForFinished(kProcessTimeoutMs));
    const QByteArray output = install.readAll();
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
        output.constData());

    if (hadManifest) {
        QFile restored(manifestPath);
        QVERIFY(restored.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(restored.write(manifest), qint64(manifest.size()));
    } else {
        QVERIFY(!QFile::exists(manifestPath) || QFile::remove(manifestPath));
    }
    QCOMPARE(entries(buildDir.path()), buildEntries);
}

void TestInstall::layout()
{
    // Only what a player needs: no development world, bundle tool, tests or
    // server bundle.
    QCOMPARE(entries(m_prefix.path()), QStringList({ "bin", "share" }));
    QCOMPARE(entries(path(QStringLiteral("bin"))), QStringList { "tavra-client" });
    QCOMPARE(entries(path(QStringLiteral("share"))),
        QStringList({ "applications", "doc", "icons", "man", "tavra" }));
    QCOMPARE(entries(path(QStringLiteral("share/tavra"))),
        QStringList({ "assets", "client-bundle.json", "client-bundle.pb" }));
    QCOMPARE(entries(path(QStringLiteral("share/applications"))),
        QStringList { "tavra-client.desktop" });
    // What a Debian package must carry besides: its copyright and changelog,
    // and a manual page for the program.
    QCOMPARE(entries(path(QStringLiteral("share/doc"))), QStringList { "tavra-client" });
    QCOMPARE(entries(path(QStringLiteral("share/doc/tavra-client"))),
        QStringList({ "changelog.Debian.gz", "copyright" }));
    QCOMPARE(entries(path(QStringLiteral("share/man"))), QStringList { "man6" });
    QCOMPARE(entries(path(QStringLiteral("share/man/man6"))), QStringList { "tavra-client.6.gz" });

    const QFileInfo client(path(QStringLiteral("bin/tavra-client")));
    QVERIFY(client.isFile());
    QVERIFY(client.isExecutable());
    QVERIFY(client.permissions().testFlag(QFile::ExeOther));
}

void TestInstall::dataIsTheBuildsClientBundle()
{
    const QString built = QStringLiteral(TAVRA_DEMO_DATA_DIR);
    for (const char *file : { "client-bundle.pb", "client-bundle.json" }) {
        const QByteArray expected = readAll(built + QLatin1Char('/') + QLatin1String(file));
        QVERIFY2(!expected.isEmpty(), file);
        QCOMPARE(readAll(path(QStringLiteral("share/tavra/")) + QLatin1String(file)), expected);
    }
    const QHash<QString, QByteArray> sheets = contents(built + QStringLiteral("/assets"));
    QVERIFY(!sheets.isEmpty());
    QCOMPARE(contents(path(QStringLiteral("share/tavra/assets"))), sheets);
}

void TestInstall::desktopEntryStartsTheInstalledClient()
{
    const QByteArray text
        = readAll(path(QStringLiteral("share/applications/tavra-client.desktop")));
    QVERIFY(!text.isEmpty());
    const QHash<QString, QString> entry = desktopEntry(text);
    QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    QVERIFY(!entry.value(QStringLiteral("Name")).isEmpty());
    QCOMPARE(entry.value(QStringLiteral("Terminal")), QStringLiteral("false"));
    // Started through PATH by its bare name, which must be the installed binary.
    QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("tavra-client"));
    QVERIFY(QFileInfo(path(QStringLiteral("bin/")) + entry.value(QStringLiteral("Exec")))
                .isExecutable());
    QVERIFY(entry.value(QStringLiteral("Categories"))
                .split(QLatin1Char(';'), Qt::SkipEmptyParts)
                .contains(QStringLiteral("Game")));
    // A theme icon name, found in hicolor at the standard sizes.
    const QString icon = entry.value(QStringLiteral("Icon"));
    QCOMPARE(icon, QStringLiteral("tavra-client"));
    for (int size : { 48, 128, 256 })
        QVERIFY2(QFile::exists(path(
                     QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(icon))),
            qPrintable(QString::number(size)));
}

void TestInstall::copyrightIsMachineReadable()
{
    const QString text
        = QString::fromUtf8(readAll(path(QStringLiteral("share/doc/tavra-client/copyright"))));
    QVERIFY(text.startsWith(QStringLiteral(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")));
    // Paragraphs apart by blank lines; each field starts a line, its
    // continuation lines start with a space.
    const QStringList paragraphs = text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    QVERIFY2(paragraphs.size() >= 2, qPrintable(text));
    const QRegularExpression field(QStringLiteral("^([A-Za-z-]+): ?(.*)$"));
    QList<QHash<QString, QString>> fields;
    for (const QString &paragraph : paragraphs) {
        QHash<QString, QString> keys;
        QString last;
        for (const QString &line : paragraph.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.startsWith(QLatin1Char(' '))) {
                QVERIFY2(!last.isEmpty(), qPrintable(line));
                continue;
            }
            const QRegularExpressionMatch match = field.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            last = match.captured(1);
            keys.insert(last, match.captured(2));
        }
        fields.append(keys);
    }
    QCOMPARE(fields.at(0).value(QStringLiteral("Upstream-Name")), QStringLiteral("tavra-client"));
    QCOMPARE(fields.at(0).value(QStringLiteral("Upstream-Contact")),
        QStringLiteral(TAVRA_PACKAGE_MAINTAINER));
    // Every file is covered, and every licence named is spelt out.
    QCOMPARE(fields.at(1).value(QStringLiteral("Files")), QStringLiteral("*"));
    QVERIFY(!fields.at(1).value(QStringLiteral("Copyright")).isEmpty());
    QVERIFY(!fields.at(1).value(QStringLiteral("License")).isEmpty());
    QVERIFY2(!text.contains(QStringLiteral("@TAVRA_")), "a template variable was left in");
}

void TestInstall::compressedDocuments_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("pattern"); // a line the text must match

    const QString version = QStringLiteral(TAVRA_PACKAGE_VERSION);
    // The newest entry is this version's, signed by the package's maintainer.
    QTest::addRow("changelog")
        << QStringLiteral("share/doc/tavra-client/changelog.Debian.gz")
        << QStringLiteral("tavra-client (%1) unstable; urgency=medium").arg(version)
        << QStringLiteral("^ -- %1  \\w{3}, \\d\\d \\w{3} \\d{4} [0-9:]{8} [+-]\\d{4}$")
               .arg(QRegularExpression::escape(QStringLiteral(TAVRA_PACKAGE_MAINTAINER)));
    // The manual page, with the NAME line that whatis and apropos read.
    QTest::addRow("manual page") << QStringLiteral("share/man/man6/tavra-client.6.gz")
                                 << QStringLiteral(".TH TAVRA-CLIENT 6 ")
                                 << QStringLiteral("^tavra-client \\\\- \\S");
}

// Compressed as Debian's tools do (gzip -9n): no file name or time stamp in
// the header, so a rebuild makes the same package.
void TestInstall::compressedDocuments()
{
    QFETCH(QString, file);
    QFETCH(QString, firstLine);
    QFETCH(QString, pattern);

    const QByteArray compressed = readAll(path(file));
    QVERIFY(compressed.size() > 18);
    QCOMPARE(compressed.left(3), QByteArray("\x1f\x8b\x08", 3));
    QCOMPARE(compressed.at(3) & 0x08, 0); // no original file name
    QCOMPARE(compressed.mid(4, 4), QByteArray(4, '\0')); // no time stamp

    QProcess gunzip;
    gunzip.start(QStringLiteral("gzip"), { QStringLiteral("-dc"), path(file) });
    QVERIFY2(gunzip.waitForFinished(kProcessTimeoutMs), qPrintable(gunzip.errorString()));
    QCOMPARE(gunzip.exitCode(), 0);
    const QString text = QString::fromUtf8(gunzip.readAllStandardOutput());
    QVERIFY2(text.startsWith(firstLine), qPrintable(text.left(200)));
    QVERIFY2(
        !text.contains(QStringLiteral("@TAVRA_")) && !text.contains(QStringLiteral("@PROJECT_")),
        "a template variable was left in");
    QVERIFY2(
        QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text).hasMatch(),
        qPrintable(pattern));
}

void TestInstall::icons_data()
{
    QTest::addColumn<int>("size");
    const QString themeDir = path(QStringLiteral("share/icons/hicolor"));
    const QStringList sizeDirs = entries(themeDir);
    QVERIFY(sizeDirs.contains(QStringLiteral("48x48")));
    for (const QString &dir : sizeDirs) {
        const QStringList wh = dir.split(QLatin1Char('x'));
        QTest::addRow("%s", qPrintable(dir))
            << (wh.size() == 2 && wh[0] == wh[1] ? wh[0].toInt() : -1);
    }
}

void TestInstall::icons()
{
    QFETCH(int, size);
    QVERIFY2(size >= 16, "icon directories are named <size>x<size>");
    const QString dir = path(QStringLiteral("share/icons/hicolor/%1x%1/apps").arg(size));
    QCOMPARE(entries(dir), QStringList { "tavra-client.png" });
    QImage icon;
    QVERIFY(icon.load(dir + QStringLiteral("/tavra-client.png"), "PNG"));
    QCOMPARE(icon.size(), QSize(size, size));
    // Cut corners over a transparent background, an opaque picture inside.
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(size - 1, size - 1)), 0);
    QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
    QCOMPARE(qAlpha(icon.pixel(size / 2, 0)), 255);
}

void TestInstall::binaryCarriesNoRunPath()
{
    // Neither the build tree nor $ORIGIN: the system's libraries only.
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"),
        { QStringLiteral("--dynamic"), path(QStringLiteral("bin/tavra-client")) });
    QVERIFY2(readelf.waitForFinished(kProcessTimeoutMs), qPrintable(readelf.errorString()));
    QCOMPARE(readelf.exitCode(), 0);
    const QByteArray dynamic = readelf.readAllStandardOutput();
    QVERIFY2(dynamic.contains("(NEEDED)"), dynamic.constData());
    QVERIFY2(!dynamic.contains("(RPATH)"), dynamic.constData());
    QVERIFY2(!dynamic.contains("(RUNPATH)"), dynamic.constData());
    QVERIFY(!dynamic.contains(TAVRA_BUILD_DIR));
}

void TestInstall::installedClientFindsItsData()
{
    // Started as a player would, without a development QML tree or import
    // path; the scene graph reports each frame, so the first one shows that
    // the pages loaded and the window (the login page) is on screen.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    env.insert(
        QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type} %{category}: %{message}"));
    env.insert(
        QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.time.renderloop=true"));
    for (const char *name : { "QML_IMPORT_PATH", "QML2_IMPORT_PATH", "QT_QUICK_CONTROLS_STYLE" })
        env.remove(QString::fromLatin1(name));

    QProcess client;
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(path(QStringLiteral("bin/tavra-client")), {});
    QVERIFY2(client.waitForStarted(), qPrintable(client.errorString()));

    // Unnormalised, as the search joins it to the executable's directory.
    const QString dataDir = path(QStringLiteral("bin/../share/tavra"));
    const QRegularExpression loaded(
        QStringLiteral(R"(ClientBackend: loaded (\d+) tile sprites, (\d+) item sprites from "%1")")
            .arg(QRegularExpression::escape(dataDir)));
    const QRegularExpression rendered(
        QStringLiteral("^debug qt\\.scenegraph\\.time\\.renderloop: Frame rendered"),
        QRegularExpression::MultilineOption);
    // The bundle is loaded before any QML exists, so by the first frame every
    // start-up line is out.
    QByteArray output;
    bool framed = false;
    QElapsedTimer timer;
    timer.start();
    while (!framed && client.state() == QProcess::Running && timer.elapsed() < kProcessTimeoutMs) {
        client.waitForReadyRead(1000);
        output += client.readAll();
        framed = rendered.match(QString::fromUtf8(output)).hasMatch();
    }
    const bool running = client.state() == QProcess::Running;
    client.kill();
    client.waitForFinished();
    output += client.readAll();

    QVERIFY2(framed && running, output.constData());
    const QRegularExpressionMatch match = loaded.match(QString::fromUtf8(output));
    QVERIFY2(match.hasMatch(), output.constData());
    QVERIFY(match.captured(1).toInt() > 0);
    QVERIFY(match.captured(2).toInt() > 0);
    // A page that failed to load, a missing module or a bundle complaint.
    const QRegularExpression complaint(
        QStringLiteral("^(warning|critical|fatal) "), QRegularExpression::MultilineOption);
    QVERIFY2(!complaint.match(QString::fromUtf8(output)).hasMatch(), output.constData());
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
