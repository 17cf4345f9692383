#include "backend/clientapplication.h"
#include "backend/clientbackend.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

// The C++ types the pages import as Tavra.Client, linked in statically.
Q_IMPORT_QML_PLUGIN(Tavra_ClientPlugin)

int main(int argc, char *argv[])
{
    ClientApplication::prepareProcess();
    QGuiApplication app(argc, argv);
    ClientApplication::setUp();

    const QStringList arguments = QCoreApplication::arguments();
    bool developmentMode = false;
    QString recordFile;
    QString recordDirectory;
    QString replayFile;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--development-mode") || argument == QLatin1String("-d")) {
            developmentMode = true;
        } else if (argument == QLatin1String("--record")
            || argument == QLatin1String("--record-dir") || argument == QLatin1String("--replay")) {
            if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty()) {
                std::fprintf(stderr, "tavra-client: %s needs a path\n", qPrintable(argument));
                return 2;
            }
            QString &path = argument == QLatin1String("--record") ? recordFile
                : argument == QLatin1String("--record-dir")       ? recordDirectory
                                                                  : replayFile;
            path = arguments.at(++i);
        }
    }

    ClientBackend backend;
    if (developmentMode)
        backend.setDevelopmentMode(true);
    if (!recordFile.isEmpty())
        backend.setRecordFile(recordFile);
    if (!recordDirectory.isEmpty())
        backend.setRecordDirectory(recordDirectory);
    // Opened before the pages load, so that they open on the game page;
    // the page says why a recording cannot be played.
    if (!replayFile.isEmpty())
        backend.replay()->open(replayFile);

    QQmlApplicationEngine engine;
    ClientApplication::prepareEngine(engine, backend);

    const QDir appDir(QCoreApplication::applicationDirPath());
    // A QML tree beside the build lets a developer edit pages without rebuilding.
    const QString qmlDir = appDir.absoluteFilePath(QStringLiteral("../qml"));
    const QString qmlMain = appDir.absoluteFilePath(QStringLiteral("../qml/main.qml"));
    QUrl rootUrl;
    if (QFileInfo::exists(qmlMain)) {
        rootUrl = QUrl::fromLocalFile(qmlMain);
        engine.setBaseUrl(QUrl::fromLocalFile(qmlDir + QLatin1Char('/')));
    } else {
        rootUrl = QUrl(QStringLiteral("qrc:/qml/main.qml"), QUrl::TolerantMode);
    }
    engine.load(rootUrl);
    if (engine.rootObjects().isEmpty())
        return 1;
    // Time starts once the page is there to show it.
    if (!replayFile.isEmpty())
        backend.replay()->play();
    return QGuiApplication::exec();
}
