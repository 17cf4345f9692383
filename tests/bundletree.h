/*
 * Test helpers for bundles. BundleTree owns a temporary directory and writes files into it,
 * creating parent directories as needed. PbBundle builds a tavra::ClientBundle through chained
 * calls and serializes it with bytes(). describeLookup asks a ClientBackend for a sprite's path
 * and rectangle and reduces the answer to one string that a table can compare.
 */
#pragma once

// Helpers for the bundle tests: a temporary directory tree to point a backend
// at, and a builder for "client-bundle.pb" contents.

#include "backend/clientbackend.h"
#include "tavra/data.pb.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <string>

class BundleTree {
public:
    // False when the temporary directory could not be created; every path below then points
    // nowhere useful.
    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // Creates the parent directories too; an empty `relative` file is allowed.
    bool write(const QString &relative, const QByteArray &bytes) const
    {
        const QString target = path(relative);
        // Creates the parent directories first, so for "a/b/c.pb" both a and a/b are made.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            return false;
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // A short write counts as a failure.
        return file.write(bytes) == bytes.size();
    }

    bool mkpath(const QString &relative) const { return QDir().mkpath(path(relative)); }

private:
    // QTemporaryDir removes the whole tree when the BundleTree is destroyed.
    QTemporaryDir m_dir;
};

class PbBundle {
public:
    // By default the sprite is a 32 by 32 cell at the sheet's top-left corner.
    PbBundle &sprite(quint32 id, const char *sourcePath, quint32 x = 0, quint32 y = 0,
        quint32 w = 32, quint32 h = 32)
    {
        tavra::Sprite *s = m_bundle.add_sprites();
        s->set_id(id);
        s->set_source_path(sourcePath);
        s->set_x(x);
        s->set_y(y);
        s->set_w(w);
        s->set_h(h);
        return *this;
    }

    PbBundle &item(quint32 id, quint32 spriteId)
    {
        tavra::ItemType *t = m_bundle.add_item_types();
        t->set_id(id);
        t->mutable_display()->set_sprite_id(spriteId);
        return *this;
    }
    PbBundle &flaggedItem(quint32 id, quint32 spriteId, tavra::ItemFlag flag)
    {
        item(id, spriteId);
        // rbegin is the item type that item() has just appended. A second flaggedItem call with
        // the same id adds a second item type and does not add a flag to the first.
        m_bundle.mutable_item_types()->rbegin()->add_flags(flag);
        return *this;
    }
    PbBundle &itemWithoutDisplay(quint32 id)
    {
        // No display submessage at all, so has_display stays false. This is unlike
        // itemWithEmptyDisplay.
        m_bundle.add_item_types()->set_id(id);
        return *this;
    }
    // A display that is present but has no kind set.
    PbBundle &itemWithEmptyDisplay(quint32 id)
    {
        tavra::ItemType *t = m_bundle.add_item_types();
        t->set_id(id);
        // Calling mutable_display is enough to make the display present, although empty.
        t->mutable_display();
        return *this;
    }
    PbBundle &itemAnimated(quint32 id, quint32 frameSpriteId)
    {
        tavra::ItemType *t = m_bundle.add_item_types();
        t->set_id(id);
        // An animation with a single frame.
        t->mutable_display()->mutable_animation()->add_frames()->set_sprite_id(frameSpriteId);
        return *this;
    }

    PbBundle &creature(const char *name, const char *group, quint32 spriteId)
    {
        tavra::CreatureType *c = m_bundle.add_creature_types();
        c->set_name(name);
        (*c->mutable_groups())[group].set_sprite_id(spriteId);
        return *this;
    }
    PbBundle &creatureAnimated(const char *name, quint32 frameSpriteId)
    {
        tavra::CreatureType *c = m_bundle.add_creature_types();
        c->set_name(name);
        (*c->mutable_groups())["idle"].mutable_animation()->add_frames()->set_sprite_id(
            frameSpriteId);
        return *this;
    }

    QByteArray bytes() const
    {
        std::string out;
        // The serializer's result is not checked.
        m_bundle.SerializeToString(&out);
        return QByteArray(out.data(), qsizetype(out.size()));
    }

private:
    tavra::ClientBundle m_bundle;
};

// One lookup as the tables below spell it: "item 7", "tile 0", "creature Knight".
// Answers "<sheet relative to the data directory> x,y wxh" for a hit whose URL
// names an absolute, clean path, or "none" for a miss that returned the null
// string and the null rectangle.
inline QString describeLookup(const ClientBackend &backend, const QString &query)
{
    // Splits at the first space. With no space, left(-1) and mid(0) both return the whole query,
    // which is then treated as the kind.
    const qsizetype blank = query.indexOf(QLatin1Char(' '));
    const QString kind = query.left(blank);
    const QString key = query.mid(blank + 1);
    QString url;
    QRect rect;
    if (kind == QLatin1String("item")) {
        // toInt yields 0 for a key that is not a number, so "item x" looks up id 0.
        url = backend.itemSpritePath(key.toInt());
        rect = backend.itemSpriteRect(key.toInt());
    } else if (kind == QLatin1String("tile")) {
        url = backend.tileSpritePath(key.toInt());
        rect = backend.tileSpriteRect(key.toInt());
    } else if (kind == QLatin1String("creature")) {
        url = backend.creatureSpritePath(key);
        rect = backend.creatureSpriteRect(key);
    } else {
        return QStringLiteral("bad query ") + query;
    }
    if (url.isEmpty()) {
        // A proper miss is a null string and a default rectangle. An empty but non-null string, or
        // any other rectangle, is reported separately.
        if (!url.isNull() || !rect.isNull() || rect != QRect())
            return QStringLiteral("miss with a value");
        return QStringLiteral("none");
    }
    const QString file = QUrl(url).toLocalFile();
    // The URL must match the file URL rebuilt from its own local path, and that path must be
    // absolute and already clean. A path containing "/./" therefore fails.
    if (url != QUrl::fromLocalFile(file).toString() || !QDir::isAbsolutePath(file)
        || file != QDir::cleanPath(file))
        return QStringLiteral("not an absolute, clean local file: ") + url;
    // Relative to the cleaned data directory, giving output such as "assets/sheet.png 0,0 32x32".
    const QString relative = QDir(QDir::cleanPath(backend.dataDir())).relativeFilePath(file);
    return QStringLiteral("%1 %2,%3 %4x%5")
        .arg(relative)
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}
