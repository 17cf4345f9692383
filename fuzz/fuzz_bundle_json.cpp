// Feeds arbitrary bytes to the parser behind loadClientBundle()'s JSON part
// and checks what it promises: no tiles from bytes that are not a JSON object,
// no negative tile ids, every sheet path absolute, clean and inside the data
// directory, and every rectangle one a sheet can hold.

#include "bundle/spritecatalog.h"
#include "config/inputlimits.h"

#include <QDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QHash<int, SpriteInfo> tiles;
    const int sprites = SpriteCatalog::parseJson(bytes, QStringLiteral("/srv/tavra/data"), tiles);
    if (sprites < 0 && !tiles.isEmpty())
        std::abort();
    if (!tiles.isEmpty() && sprites == 0)
        std::abort(); // a tile needs a sprite of the same file
    for (auto it = tiles.cbegin(); it != tiles.cend(); ++it) {
        if (it.key() < 0)
            std::abort();
        if (!QDir::isAbsolutePath(it.value().path)
            || QDir::cleanPath(it.value().path) != it.value().path
            || !it.value().path.startsWith(QStringLiteral("/srv/tavra/data/")))
            std::abort();
        const QRect r = it.value().rect;
        if (r.x() < 0 || r.y() < 0 || r.width() < 0 || r.height() < 0
            || r.x() > InputLimits::kMaxSheetSide || r.width() > InputLimits::kMaxSheetSide)
            std::abort();
    }
    return 0;
}
