/*
 * Mirrors the source players model row by row. Each source reset becomes removals, moves,
 * insertions and per-role changes, so a figure's delegate and FigureMotion survive updates. follow
 * runs on setSource, on every source reset and when the source is destroyed. Each row owns a
 * FigureMotion that shares this model's clock and step duration. A count of moving motions drives
 * the moving property.
 */
#include "playerfiguresmodel.h"

#include <QHash>

namespace {

// Rows are matched by character and, for a character listed more than once,
// by how many times it came before in its list.
using RowKey = QPair<int, int>;

// Characters 7, 9, 7 give the keys (7,0), (9,0), (7,1). A character listed twice therefore pairs
// its old rows with its new rows in order.
QList<RowKey> keysOf(const QList<OtherPlayerEntry> &rows)
{
    QHash<int, int> seen;
    QList<RowKey> keys;
    keys.reserve(rows.size());
    for (const OtherPlayerEntry &row : rows)
        keys.append({ row.characterId, seen[row.characterId]++ });
    return keys;
}

} // namespace

PlayerFiguresModel::PlayerFiguresModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // The lambda reads m_elapsed through this, so every motion made later measures time from this
    // model's construction.
    m_elapsed.start();
    m_clock = [this] { return m_elapsed.elapsed(); };
}

void PlayerFiguresModel::setStepDuration(int ms)
{
    // A duration of 0 or less is ignored and the previous one is kept. A new value reaches every
    // existing motion and every motion made later.
    if (ms <= 0 || ms == m_stepDuration)
        return;
    m_stepDuration = ms;
    for (FigureMotion *motion : std::as_const(m_motions))
        motion->setStepDurationMs(ms);
    emit stepDurationChanged();
}

void PlayerFiguresModel::advance()
{
    for (FigureMotion *motion : std::as_const(m_motions))
        motion->advance();
}

FigureMotion *PlayerFiguresModel::makeMotion(const OtherPlayerEntry &row)
{
    // Parented to this model, so a motion that follow never removes is freed along with the model.
    // The motion starts at the row's reported tile.
    auto *motion = new FigureMotion(QPoint(row.x, row.y), m_clock, this);
    motion->setStepDurationMs(m_stepDuration);
    connect(motion, &FigureMotion::movingChanged, this, &PlayerFiguresModel::onMotionMovingChanged);
    return motion;
}

void PlayerFiguresModel::onMotionMovingChanged()
{
    // Each toggle moves the count by one: up when a motion starts and down when it stops.
    const auto *motion = qobject_cast<FigureMotion *>(sender());
    m_movingCount += motion && motion->moving() ? 1 : -1;
    updateMoving();
}

void PlayerFiguresModel::updateMoving()
{
    const bool moving = m_movingCount > 0;
    if (moving == m_moving)
        return;
    m_moving = moving;
    emit movingChanged();
}

void PlayerFiguresModel::setSource(OtherPlayersModel *source)
{
    if (source == m_source)
        return;
    // Drops both the reset and the destroyed connection from the old source.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source) {
        connect(m_source, &QAbstractItemModel::modelReset, this, &PlayerFiguresModel::follow);
        // By the time destroyed is emitted, the QPointer already reads null, so follow removes
        // every row.
        connect(m_source, &QObject::destroyed, this, &PlayerFiguresModel::follow);
    }
    // Runs at once, so the rows match the new source, or empty out for a null source, without
    // waiting for its next reset.
    follow();
    emit sourceChanged();
}

int PlayerFiguresModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PlayerFiguresModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    // QML receives the row's FigureMotion pointer here. Every other role is read from the row copy
    // in the same way as in the players model.
    if (role == MotionRole)
        return QVariant::fromValue(m_motions.at(index.row()));
    return OtherPlayersModel::entryData(m_rows.at(index.row()), role);
}

QHash<int, QByteArray> PlayerFiguresModel::roleNames() const
{
    QHash<int, QByteArray> roles = OtherPlayersModel::entryRoleNames();
    roles.insert(MotionRole, "motion");
    return roles;
}

void PlayerFiguresModel::follow()
{
    // With no source, the wanted list is empty and every row is removed below.
    const QList<OtherPlayerEntry> wanted
        = m_source ? m_source->players() : QList<OtherPlayerEntry>();
    const QList<RowKey> wantedKeys = keysOf(wanted);
    const QSet<RowKey> wantedSet(wantedKeys.cbegin(), wantedKeys.cend());

    // Players who left.
    QList<RowKey> keys = keysOf(m_rows);
    // Walks from the back, so each removeAt leaves the indices still to visit where they were.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (wantedSet.contains(keys.at(i)))
            continue;
        beginRemoveRows({}, int(i), int(i));
        m_rows.removeAt(i);
        FigureMotion *motion = m_motions.takeAt(i);
        keys.removeAt(i);
        endRemoveRows();
        // A motion removed mid-glide stops counting toward moving. Disconnecting it keeps any
        // later signal from it from changing the count.
        if (motion->moving())
            --m_movingCount;
        disconnect(motion, nullptr, this, nullptr);
        // The delegate may still read it until the view has caught up.
        motion->deleteLater();
    }

    // Everyone else in the source's order (the later drawn on top), each
    // row changed only where it differs; newcomers come in at their place.
    for (qsizetype target = 0; target < wanted.size(); ++target) {
        const RowKey key = wantedKeys.at(target);
        // The search starts at target, so current is never below target and every move is upward,
        // which is valid for beginMoveRows. For rows A, B, C and wanted C, A, B, target 0 moves C
        // from row 2 to row 0, and A and B then already sit at rows 1 and 2.
        const qsizetype current = keys.indexOf(key, target);
        if (current < 0) {
            beginInsertRows({}, int(target), int(target));
            m_rows.insert(target, wanted.at(target));
            m_motions.insert(target, makeMotion(wanted.at(target)));
            keys.insert(target, key);
            endInsertRows();
            continue;
        }
        if (current != target) {
            beginMoveRows({}, int(current), int(current), {}, int(target));
            m_rows.move(current, target);
            m_motions.move(current, target);
            keys.move(current, target);
            endMoveRows();
        }
        // characterId is not compared, because it is part of the key and already matches.
        OtherPlayerEntry &row = m_rows[target];
        const OtherPlayerEntry &next = wanted.at(target);
        QList<int> changed;
        if (row.name != next.name)
            changed.append(NameRole);
        if (row.x != next.x)
            changed.append(XRole);
        if (row.y != next.y)
            changed.append(YRole);
        if (row.className != next.className)
            changed.append(ClassNameRole);
        if (row.facingLeft != next.facingLeft)
            changed.append(FacingLeftRole);
        if (changed.isEmpty())
            continue;
        // The whole entry is taken, and the motion is given the tile even when only the name or
        // facing changed.
        row = next;
        // Both coordinates at once, so a diagonal step is one step.
        m_motions.at(target)->moveTo(QPoint(row.x, row.y));
        const QModelIndex index = this->index(int(target));
        // Lists only the roles that differ, so delegates rebind just those.
        emit dataChanged(index, index, changed);
    }
    // Runs once after the pass, because the removals above lower m_movingCount directly without
    // calling updateMoving.
    updateMoving();
}
