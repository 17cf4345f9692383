#pragma once

#include "framecodec.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace tavra {
class MapChunk;
class ServerMessage;
}

// The receive path of the game link without the socket: takes the server's
// bytes as they come, cuts them into frames, parses each into a message and
// hands it on as a signal, within the client's bounds. A connection feeds it
// from its socket; a fuzzer or a replay feeds it directly.
class MessageDecoder : public QObject {
    Q_OBJECT

public:
    explicit MessageDecoder(quint32 maxPayloadSize, QObject *parent = nullptr);
    ~MessageDecoder() override;

    // Appends received bytes and dispatches every complete frame.
    void feed(const QByteArray &bytes);
    // Forgets what is buffered, for a new link.
    void clear();

    // Frames refused so far: unparsable, or parsed but not usable.
    int invalidMessages() const { return m_invalidMessages; }
    // Map chunks passed over because a newer one had already arrived.
    int supersededChunks() const { return m_supersededChunks; }
    // Other players' lists passed over because a newer one was waiting.
    int supersededPlayerLists() const { return m_supersededPlayerLists; }

signals:
    void characterReceived(int characterId, const QString &name, const QString &className,
        int worldId, int x, int y, int level, int experience, int hitpoints, int manapoints,
        int meleeFightingSkill, int rangedFightingSkill, int magicLevel, int capacity,
        int baseSpeed);
    // A cell the same as at its world position in the chunk before is that
    // cell's list, shared; a changed or new cell is a list of its own.
    void mapChunkReceived(
        int originX, int originY, int width, int height, const QList<QList<quint32>> &cells);
    void positionReceived(int x, int y, int stepDurationMs);
    void otherPlayersReceived(const QList<int> &characterIds, const QStringList &names,
        const QList<int> &xs, const QList<int> &ys, const QStringList &classNames);
    void chatMessageReceived(const QString &channel, const QString &senderName, const QString &text,
        const QString &timestamp);
    void errorReceived(const QString &message);
    // The server's own `Error`, emitted just before errorReceived carries the
    // same text.
    void serverErrorReceived(const QString &message);
    // A frame announced past the limit: nothing after it can be read, so the
    // link must end. Emitted after errorReceived has said so.
    void streamBroken();

private:
    bool tryReadMessage();
    bool dispatch(const tavra::ServerMessage &message, quint32 size);
    void refuseMessage(const char *reason, quint32 size);
    QList<QList<quint32>> chunkCells(const tavra::MapChunk &chunk);

    FrameReader m_reader;
    int m_invalidMessages = 0;
    int m_supersededChunks = 0;
    // Older chunks still to pass over in what is buffered now.
    int m_chunksToSkip = 0;
    int m_supersededPlayerLists = 0;
    int m_playersToSkip = 0;

    // Every message is parsed into an arena on this block, so a frame costs
    // next to no allocations however many cells it carries.
    std::unique_ptr<char[]> m_arenaBlock;
    // The last chunk's cells by world position: a step moves the window by
    // one cell, and cells that did not change are handed on shared, not
    // built again. This is the one place chunks are compared: the map view
    // redraws exactly the cells that are not shared with the chunk before.
    QList<QList<quint32>> m_lastCells;
    int m_lastOriginX = 0;
    int m_lastOriginY = 0;
    int m_lastWidth = 0;
    int m_lastHeight = 0;
};
