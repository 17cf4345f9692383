// Feeds arbitrary byte streams into GameConnection's receive path, cut into
// reads at points derived from the input, and hands every decoded message to
// the models the way the session does.
//
// Input layout: byte 0 picks the largest read (low two bits: 1, 7, 64 or all
// at once), byte 1 seeds the cut positions; the rest is the server's stream.

#include "chatmessagemodel.h"
#include "gamecharacterdata.h"
#include "gameconnection.h"
#include "mapchunkmodel.h"
#include "otherplayersmodel.h"

#include <QCoreApplication>
#include <QDateTime>

#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>

namespace {

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

void readAllRows(const QAbstractItemModel &model)
{
    const QList<int> roles = model.roleNames().keys();
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        for (int role : roles)
            (void)model.data(index, role);
    }
}

void wire(GameConnection &connection, GameCharacterData &character, MapChunkModel &map,
          OtherPlayersModel &players, ChatMessageModel &chat)
{
    QObject::connect(&connection, &GameConnection::characterReceived, &character,
                     &GameCharacterData::setFromServer);
    QObject::connect(&connection, &GameConnection::positionReceived, &character,
                     [&character](int x, int y, int) { character.setPosition(x, y); });
    QObject::connect(&connection, &GameConnection::mapChunkReceived, &map,
                     [&map](int originX, int originY, int width, int height,
                            const QList<QList<quint32>> &cells) {
                         map.setChunk(originX, originY, width, height, cells);
                         readAllRows(map);
                     });
    QObject::connect(
        &connection, &GameConnection::otherPlayersReceived, &players,
        [&players](const QList<int> &ids, const QStringList &names, const QList<int> &xs,
                   const QList<int> &ys, const QStringList &classNames) {
            const qsizetype n = std::min({ ids.size(), names.size(), xs.size(), ys.size() });
            QList<OtherPlayerEntry> entries;
            for (qsizetype i = 0; i < n; ++i)
                entries.append({ ids.at(i), names.at(i), classNames.value(i), xs.at(i), ys.at(i),
                                 false });
            players.setPlayers(entries);
            readAllRows(players);
        });
    QObject::connect(&connection, &GameConnection::chatMessageReceived, &chat,
                     [&chat](const QString &channel, const QString &sender, const QString &text,
                             const QString &timestamp) {
                         chat.appendMessage(channel, sender, text,
                                            QDateTime::fromString(timestamp, Qt::ISODate));
                         readAllRows(chat);
                     });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "fuzz_receive";
    static char *argv[] = { name, nullptr };
    new QCoreApplication(argc, argv);
    // Every malformed frame is logged; at fuzzing speed that is only noise.
    qInstallMessageHandler(dropMessage);
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static constexpr size_t kLargestRead[] = { 1, 7, 64, 0 };
    const size_t largestRead = kLargestRead[data[0] & 3];
    uint32_t state = 0x9e3779b9u ^ (uint32_t(data[1]) << 8 | data[0]);
    const char *stream = reinterpret_cast<const char *>(data + 2);
    const size_t length = size - 2;

    GameConnection connection;
    GameCharacterData character;
    MapChunkModel map;
    OtherPlayersModel players;
    ChatMessageModel chat;
    wire(connection, character, map, players, chat);

    size_t offset = 0;
    while (offset < length) {
        size_t piece = length - offset;
        if (largestRead > 0) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            piece = std::min(piece, 1 + state % largestRead);
        }
        connection.processIncoming(QByteArray(stream + offset, qsizetype(piece)));
        offset += piece;
    }
    return 0;
}
