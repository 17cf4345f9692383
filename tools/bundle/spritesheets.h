#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

// Collects 32x32 sprites onto shared sheet images, eight to a row, and hands
// out sprite identifiers in the order the sprites are added (from 1).
class SpriteSheets {
public:
    struct Sprite {
        quint32 id = 0;
        QString name;
        QString sheet; // file name, relative to the data directory's assets
        QRect rect;
    };

    static constexpr int kColumns = 8;

    quint32 add(const QString &sheet, const QString &name, const QImage &image);

    bool contains(const QString &name) const { return m_byName.contains(name); }
    // The sprite of that name; a missing name is a programming error.
    const Sprite &sprite(const QString &name) const;
    const QList<Sprite> &sprites() const { return m_sprites; }
    QStringList sheetNames() const { return m_sheetOrder; }
    QImage sheetImage(const QString &sheet) const;
    QImage image(const QString &name) const;

private:
    QList<Sprite> m_sprites;
    QList<QImage> m_images;
    QHash<QString, qsizetype> m_byName;
    QStringList m_sheetOrder;
    QHash<QString, int> m_sheetCount;
};
