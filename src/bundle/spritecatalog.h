#pragma once

#include "spriteinfo.h"
#include "walk/walkrules.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace tavra {
class ClientBundle;
}

// The sprite tables of the client bundle: tiles from client-bundle.json,
// item types and creature classes from client-bundle.pb, all read once from
// the data directory at start and only looked up afterwards. The same single
// read of client-bundle.pb gives the walk rules.
class SpriteCatalog {
public:
    explicit SpriteCatalog(const QString &dataDir = QString());
    // A catalog from tables already made, for tools and tests.
    SpriteCatalog(const QString &dataDir, QHash<int, SpriteInfo> tileSprites,
        QHash<int, SpriteInfo> itemSprites, QHash<QString, SpriteInfo> creatureSprites = {});

    QString dataDir() const { return m_dataDir; }

    // Empties the tile and item tables, reads client-bundle.pb, then
    // client-bundle.json, and logs what was loaded. Creature sprites are kept
    // and added to.
    void load();
    // Reads client-bundle.pb into the item and creature tables and the walk
    // rules; false when the file is missing or does not parse.
    bool loadBinary();

    // Sprites a bundle file named but that cannot be used.
    struct Rejected {
        int outsideDataDir = 0; // the sheet path leads out of the data directory
        int badRectangle = 0; // a rectangle no sheet can hold
    };

    // The parsing behind loadBinary() and load(), without file access or
    // logging, so arbitrary bytes can be fed to it. The first returns the
    // number of item types, the second the number of sprites the file
    // defines; both return -1 for bytes they cannot parse and then leave the
    // tables untouched. Sprites whose sheet lies outside the data directory
    // or whose rectangle no sheet can hold are left out and counted.
    static int parseBinary(const QByteArray &bytes, const QString &dataDir,
        QHash<int, SpriteInfo> &itemSprites, QHash<QString, SpriteInfo> &creatureSprites,
        Rejected *rejected = nullptr);
    // The same from a bundle already parsed.
    static int parseBundle(const tavra::ClientBundle &bundle, const QString &dataDir,
        QHash<int, SpriteInfo> &itemSprites, QHash<QString, SpriteInfo> &creatureSprites,
        Rejected *rejected = nullptr);
    static int parseJson(const QByteArray &bytes, const QString &dataDir,
        QHash<int, SpriteInfo> &tileSprites, Rejected *rejected = nullptr);

    // Whether a sprite can be cut from its sheet: the rectangle (or the whole
    // sheet, for one of zero width) lies inside a sheet of this size.
    static bool fitsSheet(const QRect &rect, const QSize &sheet);

    // Null when there is no entry; creature classes match case-insensitively.
    const SpriteInfo *tileSprite(int tileId) const;
    const SpriteInfo *itemSprite(int itemId) const;
    const SpriteInfo *creatureSprite(const QString &className) const;

    const QHash<int, SpriteInfo> &tileSprites() const { return m_tileSprites; }
    const QHash<int, SpriteInfo> &itemSprites() const { return m_itemSprites; }
    const QHash<QString, SpriteInfo> &creatureSprites() const { return m_creatureSprites; }
    const WalkRules &walkRules() const { return m_walkRules; }

    // The form QML loads a sheet by: a local-file URL of the absolute path.
    static QString sheetUrl(const SpriteInfo *info);

private:
    void dropSpritesOutsideTheirSheets();

    QString m_dataDir;
    QHash<int, SpriteInfo> m_tileSprites;
    QHash<int, SpriteInfo> m_itemSprites;
    QHash<QString, SpriteInfo> m_creatureSprites;
    WalkRules m_walkRules;
};
