#include "clientapplication.h"

#include "clientbackend.h"
#include "minimap/minimapimageprovider.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>

namespace ClientApplication {

void prepareProcess()
{
    // Qt holds every update request this long to gather more; the frame that
    // shows a step would spend most of its time waiting for nothing. A value
    // the user set stands.
    if (!qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
}

void setUp()
{
    QCoreApplication::setApplicationName(QStringLiteral("tavra-client"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QFont font = QGuiApplication::font();
    font.setFamily(QFontDatabase::hasFamily(QStringLiteral("Cinzel")) ? QStringLiteral("Cinzel")
                                                                      : QStringLiteral("Georgia"));
    font.setPixelSize(14);
    QGuiApplication::setFont(font);
}

void publishBackend(QQmlEngine &engine, ClientBackend &backend)
{
    engine.rootContext()->setContextProperty(QStringLiteral("client"), &backend);
    // The engine owns the provider and is destroyed before the backend.
    engine.removeImageProvider(QStringLiteral("minimap"));
    engine.addImageProvider(
        QStringLiteral("minimap"), new MinimapImageProvider(backend.minimapStore()));
}

void prepareEngine(QQmlEngine &engine, ClientBackend &backend)
{
    publishBackend(engine, backend);

    const QDir appDir(QCoreApplication::applicationDirPath());
    for (const QString &candidate :
        { QStringLiteral("../Resources/qml"), QStringLiteral("lib/qml") }) {
        const QFileInfo importDir(appDir.absoluteFilePath(candidate));
        if (importDir.isDir()) {
            engine.setImportPathList({ importDir.canonicalFilePath() });
            break;
        }
    }
}

} // namespace ClientApplication
