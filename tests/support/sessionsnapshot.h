#pragma once

#include <QJsonObject>
#include <QString>

class ClientBackend;

// What a game page shows at a moment, as JSON: the character's position,
// the map chunk (origin, size, cells), the other players and the chat lines
// the game link brought. A live session writes it beside its recording; the
// replay of that recording must end on the same.
namespace SessionSnapshot {

QJsonObject take(const ClientBackend &backend);

// The first difference between two snapshots, as a path and both values;
// empty when they are the same.
QString difference(const QJsonObject &expected, const QJsonObject &actual);

} // namespace SessionSnapshot
