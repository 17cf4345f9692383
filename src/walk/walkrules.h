#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

// Which cells a character can stand on, as far as the client bundle tells:
// the server's rule is that one of the cell's items is walkable and none
// blocks. A bundle that flags no item either way tells nothing; then every
// cell with something on it is worth a try, and the server's answers teach
// the rest.
class WalkRules {
public:
    // Reads the item flags from a client bundle's bytes; bytes that do not
    // parse give rules that know nothing.
    static WalkRules fromBundle(const QByteArray &clientBundle);
    // Reads "client-bundle.pb" in `dataDir`; a missing file knows nothing.
    static WalkRules load(const QString &dataDir);

    bool knowsFlags() const { return !m_walkable.isEmpty() || !m_blocking.isEmpty(); }
    // The item stack of one map cell, bottom first.
    bool canStandOn(const QList<quint32> &items) const;

private:
    QSet<quint32> m_walkable;
    QSet<quint32> m_blocking;
};
