/*
 * Holds the other players the server reports, replacing the whole list on each update.
 * setPlayersAround cuts an oversized list down to the nearest players and passes it to setPlayers.
 * setPlayers works out each player's facing from the previous list before resetting the model.
 * Role values and names come from static helpers, so another model can present the same entries.
 */
#include "otherplayersmodel.h"

#include "config/inputlimits.h"

#include <QDebug>
#include <QHash>

#include <algorithm>
#include <cstdlib>
#include <numeric>

OtherPlayersModel::OtherPlayersModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int OtherPlayersModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_players.size());
}

QVariant OtherPlayersModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_players.size())
        return {};
    return entryData(m_players.at(index.row()), role);
}

QHash<int, QByteArray> OtherPlayersModel::roleNames() const { return entryRoleNames(); }

// An unknown role gives an invalid QVariant.
QVariant OtherPlayersModel::entryData(const OtherPlayerEntry &entry, int role)
{
    switch (role) {
    case CharacterIdRole:
        return entry.characterId;
    case NameRole:
        return entry.name;
    case XRole:
        return entry.x;
    case YRole:
        return entry.y;
    case ClassNameRole:
        return entry.className;
    case FacingLeftRole:
        return entry.facingLeft;
    default:
        return {};
    }
}

QHash<int, QByteArray> OtherPlayersModel::entryRoleNames()
{
    return {
        { CharacterIdRole, "characterId" },
        { NameRole, "name" },
        { XRole, "x" },
        { YRole, "y" },
        { ClassNameRole, "className" },
        { FacingLeftRole, "facingLeft" },
    };
}

void OtherPlayersModel::setPlayers(const QList<OtherPlayerEntry> &players)
{
    // The server only sends positions; the facing comes from how x moved since
    // the list before this one.
    QHash<int, int> previousX;
    // Kept apart from previousX so that a player who did not move keeps the facing it had.
    QHash<int, bool> previousFacing;
    previousX.reserve(m_players.size());
    previousFacing.reserve(m_players.size());
    for (const OtherPlayerEntry &old : std::as_const(m_players)) {
        previousX.insert(old.characterId, old.x);
        previousFacing.insert(old.characterId, old.facingLeft);
    }

    QList<OtherPlayerEntry> rows = players;
    for (OtherPlayerEntry &entry : rows) {
        const auto oldX = previousX.constFind(entry.characterId);
        // A player at x 5 who is now at x 3 faces left, and one now at x 7 faces right. One still
        // at x 5 keeps the old facing. A newcomer keeps the facingLeft value its incoming entry
        // carries.
        if (oldX != previousX.constEnd() && *oldX != entry.x)
            entry.facingLeft = entry.x < *oldX;
        else if (const auto facing = previousFacing.constFind(entry.characterId);
                 facing != previousFacing.constEnd())
            entry.facingLeft = *facing;
    }

    // A reset rather than per-row signals: PlayerFiguresModel turns each reset into the smallest
    // set of row changes.
    beginResetModel();
    m_players = std::move(rows);
    endResetModel();
}

void OtherPlayersModel::setPlayersAround(QList<OtherPlayerEntry> players, int centreX, int centreY)
{
    if (players.size() > InputLimits::kMaxOtherPlayers) {
        // Uses the larger of the x and y distances, so a diagonal neighbour is at distance 1.
        // qint64 keeps the subtraction from overflowing at extreme coordinates.
        const auto distance = [centreX, centreY](const OtherPlayerEntry &p) {
            return std::max(std::abs(qint64(p.x) - centreX), std::abs(qint64(p.y) - centreY));
        };
        QList<qsizetype> order(players.size());
        std::iota(order.begin(), order.end(), 0);
        // Stable, so among players at equal distance the earlier one in the list wins. With a
        // limit of 2 and distances 3, 1, 1, 0, the order becomes indices 3, 1, 2, 0, and indices 3
        // and 1 are kept.
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            return distance(players.at(a)) < distance(players.at(b));
        });
        order.resize(InputLimits::kMaxOtherPlayers);
        // Sorting the kept indices, for example 3 and 1 into 1 and 3, restores the order the list
        // arrived in.
        std::sort(order.begin(), order.end());
        QList<OtherPlayerEntry> nearest;
        nearest.reserve(order.size());
        for (qsizetype i : std::as_const(order))
            nearest.append(players.at(i));
        qWarning() << "ClientBackend: other players cut from" << players.size() << "to the"
                   << nearest.size() << "nearest";
        players = std::move(nearest);
    }
    setPlayers(players);
}
