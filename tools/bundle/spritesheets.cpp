/*
 * Sprites are kept in insertion order, each with a 1-based id and a cell in its sheet's grid of
 * kColumns columns; images sit in a parallel list at the same index as their Sprite, and m_byName
 * maps a name to that index. sheetImage later assembles one sheet by copying each matching
 * sprite's pixels into its cell.
 */
#include "spritesheets.h"

#include "pixelart.h"

quint32 SpriteSheets::add(const QString &sheet, const QString &name, const QImage &image)
{
    Q_ASSERT(!m_byName.contains(name));
    Q_ASSERT(image.size() == QSize(pix::kTile, pix::kTile));
    if (!m_sheetCount.contains(sheet))
        m_sheetOrder.append(sheet);
    // A per-sheet counter places the nth sprite of a sheet at column n % 8 and row n / 8; index 9
    // lands at x 32, y 32.
    const int index = m_sheetCount[sheet]++;
    Sprite sprite;
    sprite.id = quint32(m_sprites.size() + 1);
    sprite.name = name;
    sprite.sheet = sheet;
    sprite.rect = QRect(
        (index % kColumns) * pix::kTile, (index / kColumns) * pix::kTile, pix::kTile, pix::kTile);
    m_byName.insert(name, m_sprites.size());
    m_sprites.append(sprite);
    // Converting to ARGB32 here lets sheetImage copy raw pixel values between images of one
    // format.
    m_images.append(image.convertToFormat(QImage::Format_ARGB32));
    return sprite.id;
}

const SpriteSheets::Sprite &SpriteSheets::sprite(const QString &name) const
{
    const auto it = m_byName.constFind(name);
    Q_ASSERT_X(it != m_byName.constEnd(), "SpriteSheets::sprite", qPrintable(name));
    return m_sprites[*it];
}

QImage SpriteSheets::sheetImage(const QString &sheet) const
{
    const int count = m_sheetCount.value(sheet);
    const int rows = (count + kColumns - 1) / kColumns;
    QImage out(kColumns * pix::kTile, rows * pix::kTile, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    // Pixels are copied, not painted, so no blending rounds their alpha.
    for (qsizetype i = 0; i < m_sprites.size(); ++i) {
        if (m_sprites[i].sheet != sheet)
            continue;
        const QPoint at = m_sprites[i].rect.topLeft();
        for (int y = 0; y < pix::kTile; ++y)
            for (int x = 0; x < pix::kTile; ++x)
                out.setPixel(at.x() + x, at.y() + y, m_images[i].pixel(x, y));
    }
    return out;
}

QImage SpriteSheets::image(const QString &name) const { return m_images[m_byName.value(name)]; }
