#include "backend/clientbackend.h"
#include "minimap/minimapimageprovider.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QUrl>
#include <QtQml/QQmlExtensionPlugin>

// The C++ types the pages import as Tavra.Client, linked in statically.
Q_IMPORT_QML_PLUGIN(Tavra_ClientPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavra-client"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QFont font = QGuiApplication::font();
    font.setFamily(QFontDatabase::hasFamily(QStringLiteral("Cinzel")) ? QStringLiteral("Cinzel")
                                                                      : QStringLiteral("Georgia"));
    font.setPixelSize(14);
    QGuiApplication::setFont(font);

    const QStringList arguments = QCoreApplication::arguments();
    bool developmentMode = false;
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--development-mode") || argument == QLatin1String("-d"))
            developmentMode = true;
    }

    ClientBackend backend;
    if (developmentMode)
        backend.setDevelopmentMode(true);

    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("client"), &backend);
    // The engine owns the provider and is destroyed before the backend.
    engine.addImageProvider(
        QStringLiteral("minimap"), new MinimapImageProvider(backend.minimapStore()));

    const QDir appDir(QCoreApplication::applicationDirPath());
    for (const QString &candidate :
        { QStringLiteral("../Resources/qml"), QStringLiteral("lib/qml") }) {
        const QFileInfo importDir(appDir.absoluteFilePath(candidate));
        if (importDir.isDir()) {
            engine.setImportPathList({ importDir.canonicalFilePath() });
            break;
        }
    }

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
    return QGuiApplication::exec();
}
