// Feeds arbitrary bytes to the parser behind loadClientBundle()'s JSON part
// and checks what it promises: no tiles from bytes that are not a JSON object,
// no negative tile ids, and every sheet path absolute and clean.

#include "bundle/spritecatalog.h"

#include <QDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QHash<int, SpriteInfo> tiles;
    const int sprites
        = SpriteCatalog::parseJson(bytes, QStringLiteral("/srv/tavra/data"), tiles);
    if (sprites < 0 && !tiles.isEmpty())
        std::abort();
    if (!tiles.isEmpty() && sprites == 0)
        std::abort(); // a tile needs a sprite of the same file
    for (auto it = tiles.cbegin(); it != tiles.cend(); ++it) {
        if (it.key() < 0)
            std::abort();
        if (!QDir::isAbsolutePath(it.value().path)
            || QDir::cleanPath(it.value().path) != it.value().path)
            std::abort();
    }
    return 0;
}
