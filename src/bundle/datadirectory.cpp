#include "datadirectory.h"

#include <QDir>
#include <QFile>

namespace {

constexpr int kSearchDepth = 6;

} // namespace

QString DataDirectory::find(const QString &applicationDir)
{
    const QDir appDir(applicationDir);
    const QString bundleName = QStringLiteral("/client-bundle.json");
    QString dir = appDir.absoluteFilePath(QStringLiteral("../data"));
    if (QFile::exists(dir + bundleName))
        return dir;
    dir = appDir.absoluteFilePath(QStringLiteral("data"));
    if (QFile::exists(dir + bundleName))
        return dir;
    QDir walk(applicationDir);
    for (int i = 0; i < kSearchDepth; ++i) {
        if (QFile::exists(walk.absoluteFilePath(QStringLiteral("data/client-bundle.json"))))
            return walk.absoluteFilePath(QStringLiteral("data"));
        if (!walk.cdUp())
            break;
    }
    // Last, so a build tree or an unpacked data directory always wins over an
    // installed copy of the demo bundle.
    const QString installed = appDir.absoluteFilePath(QStringLiteral("../share/tavra"));
    if (QFile::exists(installed + bundleName))
        return installed;
    return dir;
}
