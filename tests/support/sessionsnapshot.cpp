/*
 * Builds a JSON picture of a backend's session with take() and compares two such pictures with
 * difference(). take() reads the character, the map chunk's cells, the other players sorted by id,
 * and the chat entries marked as pushed, so two sessions that reach the same state give equal
 * objects. difference() walks expected and actual together through differenceAt(), recursing into
 * objects and arrays. It returns the first mismatch as a path from "state" plus both values, or an
 * empty string.
 */
#include "sessionsnapshot.h"

#include "backend/clientbackend.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace SessionSnapshot {

QJsonObject take(const ClientBackend &backend)
{
    // Both pointers, like otherPlayers() and chatMessages() below, are used with no null check, so
    // the backend must already own its models.
    const GameCharacterData *character = backend.gameCharacter();
    const MapChunkModel *chunk = backend.mapChunk();

    QJsonArray cells;
    for (const QList<quint32> &cell : chunk->cells()) {
        QJsonArray items;
        for (quint32 item : cell)
            items.append(qint64(item));
        cells.append(items);
    }

    QList<OtherPlayerEntry> players = backend.otherPlayers()->players();
    // Sorted by characterId because differenceAt compares arrays index by index; the model's own
    // order could make equal sessions differ.
    std::sort(players.begin(), players.end(),
        [](const auto &a, const auto &b) { return a.characterId < b.characterId; });
    QJsonArray others;
    for (const OtherPlayerEntry &player : players) {
        others.append(QJsonObject { { QStringLiteral("id"), player.characterId },
            { QStringLiteral("name"), player.name },
            { QStringLiteral("className"), player.className }, { QStringLiteral("x"), player.x },
            { QStringLiteral("y"), player.y } });
    }

    // Only what the game link brought: the web backend's inbox is not part
    // of a recording.
    QJsonArray chat;
    backend.chatMessages()->forEachEntry([&](const ChatMessageEntry &entry) {
        if (entry.pushed)
            chat.append(QJsonObject { { QStringLiteral("channel"), entry.channel },
                { QStringLiteral("sender"), entry.senderName },
                { QStringLiteral("text"), entry.text } });
    });

    return QJsonObject {
        { QStringLiteral("character"),
            QJsonObject { { QStringLiteral("name"), character->name() },
                { QStringLiteral("x"), character->x() },
                { QStringLiteral("y"), character->y() } } },
        { QStringLiteral("chunk"),
            QJsonObject { { QStringLiteral("originX"), chunk->originX() },
                { QStringLiteral("originY"), chunk->originY() },
                { QStringLiteral("width"), chunk->chunkWidth() },
                { QStringLiteral("height"), chunk->chunkHeight() },
                { QStringLiteral("cells"), cells } } },
        { QStringLiteral("otherPlayers"), others },
        { QStringLiteral("chat"), chat },
    };
}

namespace {

    QString shown(const QJsonValue &value)
    {
        // QJsonDocument holds only objects or arrays, so a scalar is shown inside a one-element
        // array: 5 prints as [5].
        if (value.isObject())
            return QString::fromUtf8(
                QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        if (value.isArray())
            return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        return QString::fromUtf8(
            QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact));
    }

    QString differenceAt(const QString &path, const QJsonValue &expected, const QJsonValue &actual)
    {
        if (expected.isObject() && actual.isObject()) {
            const QJsonObject e = expected.toObject();
            const QJsonObject a = actual.toObject();
            // The keys of expected are checked first, each looked up in actual; then any key that
            // only actual has is reported.
            for (auto it = e.begin(); it != e.end(); ++it) {
                const QString inner = differenceAt(
                    path + QLatin1Char('.') + it.key(), it.value(), a.value(it.key()));
                if (!inner.isEmpty())
                    return inner;
            }
            for (auto it = a.begin(); it != a.end(); ++it) {
                if (!e.contains(it.key()))
                    return path + QLatin1Char('.') + it.key() + QStringLiteral(": not expected");
            }
            return {};
        }
        if (expected.isArray() && actual.isArray()) {
            const QJsonArray e = expected.toArray();
            const QJsonArray a = actual.toArray();
            // Elements are compared up to the shorter length first, so expected [1,2,3] against
            // [1,5] reports "state.x[1]: expected [2], found [5]" rather than the length.
            for (qsizetype i = 0; i < std::min(e.size(), a.size()); ++i) {
                const QString inner
                    = differenceAt(path + QStringLiteral("[%1]").arg(i), e.at(i), a.at(i));
                if (!inner.isEmpty())
                    return inner;
            }
            if (e.size() != a.size())
                return path
                    + QStringLiteral(": %1 entries expected, %2 found").arg(e.size()).arg(a.size());
            return {};
        }
        // Mixed kinds, such as an object against a number, also end here and are reported as a
        // plain mismatch.
        if (expected != actual)
            return path
                + QStringLiteral(": expected %1, found %2").arg(shown(expected), shown(actual));
        return {};
    }

} // namespace

QString difference(const QJsonObject &expected, const QJsonObject &actual)
{
    return differenceAt(QStringLiteral("state"), expected, actual);
}

} // namespace SessionSnapshot
