#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tavra {
class ClientBundle;
}

// Which cells a character can stand on, as far as the client bundle tells:
// the server's rule is that one of the cell's items is walkable and none
// blocks. A bundle that flags no item either way tells nothing; then every
// cell with something on it is worth a try, and the server's answers teach
// the rest. A small value: the pages hand it from the client to the walker.
class WalkRules {
    Q_GADGET
    QML_VALUE_TYPE(walkRules)

public:
    // Reads the item flags from a client bundle's bytes; bytes that do not
    // parse give rules that know nothing.
    static WalkRules fromBundle(const QByteArray &clientBundle);
    // The same from a bundle already parsed.
    static WalkRules fromBundle(const tavra::ClientBundle &bundle);

    bool knowsFlags() const { return !m_walkable.isEmpty() || !m_blocking.isEmpty(); }
    // The item stack of one map cell, bottom first.
    bool canStandOn(const QList<quint32> &items) const;

    bool operator==(const WalkRules &other) const
    {
        return m_walkable == other.m_walkable && m_blocking == other.m_blocking;
    }

private:
    QSet<quint32> m_walkable;
    QSet<quint32> m_blocking;
};
