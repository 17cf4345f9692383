// Feeds arbitrary bytes to the parser behind loadClientBundlePb() and checks
// what it promises: nothing is added when the bytes are not a bundle, never
// more item entries than item types, every sheet path absolute, clean and
// inside the data directory, and every rectangle one a sheet can hold.

#include "bundle/spritecatalog.h"
#include "config/inputlimits.h"

#include <QDir>

#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const QString kDataDir = QStringLiteral("/srv/tavra/data");

void checkPath(const SpriteInfo &info)
{
    if (!QDir::isAbsolutePath(info.path) || QDir::cleanPath(info.path) != info.path
        || !info.path.startsWith(kDataDir + QLatin1Char('/')))
        std::abort();
    const QRect &r = info.rect;
    if (r.x() < 0 || r.y() < 0 || r.width() < 0 || r.height() < 0
        || r.x() > InputLimits::kMaxSheetSide || r.y() > InputLimits::kMaxSheetSide
        || r.width() > InputLimits::kMaxSheetSide || r.height() > InputLimits::kMaxSheetSide)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Invalid UTF-8 in a string field makes protobuf log; that is expected here.
    static const bool quiet = [] {
        google::protobuf::SetLogHandler(nullptr);
        return true;
    }();
    Q_UNUSED(quiet);

    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QHash<int, SpriteInfo> items;
    QHash<QString, SpriteInfo> creatures;
    const int itemTypes = SpriteCatalog::parseBinary(bytes, kDataDir, items, creatures);
    if (itemTypes < 0 && (!items.isEmpty() || !creatures.isEmpty()))
        std::abort();
    if (itemTypes >= 0 && items.size() > itemTypes)
        std::abort();
    for (const SpriteInfo &info : std::as_const(items))
        checkPath(info);
    for (auto it = creatures.cbegin(); it != creatures.cend(); ++it) {
        if (it.key() != it.key().toLower())
            std::abort();
        checkPath(it.value());
    }
    return 0;
}
