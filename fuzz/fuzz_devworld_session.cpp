// Feeds arbitrary client byte streams into the local world's game session, as
// a hostile client would send them, optionally after a valid login so the
// paths of a player in the world are reached too.
//
// Input layout: byte 0, bit 0: log in first with a live token; bits 1-2: the
// largest read (1, 7, 64 or all at once); byte 1: the character to log in
// with and the seed of the cut positions. The rest is the client's stream.

#include "accesstokens.h"
#include "accountstore.h"
#include "chatlog.h"
#include "clientsession.h"
#include "world.h"
#include "worldmap.h"

#include "tavra/wire.pb.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtEndian>

#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>

namespace {

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

struct Fixture {
    QTemporaryDir stateDir;
    AccountStore accounts;
    AccessTokens tokens;
    WorldMap map;
    QString token;
};

Fixture *fixture = nullptr;

// A small walled field: grass inside, stone around, water in a corner.
tavra::ServerBundle smallWorld()
{
    tavra::ServerBundle bundle;
    tavra::ServerItemType *grass = bundle.add_item_types();
    grass->set_id(1);
    grass->add_flags(tavra::ITEM_FLAG_GROUND);
    grass->add_flags(tavra::ITEM_FLAG_WALKABLE);
    tavra::ServerItemType *water = bundle.add_item_types();
    water->set_id(2);
    water->add_flags(tavra::ITEM_FLAG_BLOCKING);
    tavra::ServerItemType *wall = bundle.add_item_types();
    wall->set_id(80);
    wall->add_flags(tavra::ITEM_FLAG_BLOCKING);
    tavra::MapData *map = bundle.add_maps();
    constexpr int kSide = 40;
    map->set_width(kSide);
    map->set_height(kSide);
    map->set_start_x(20);
    map->set_start_y(20);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            tavra::MapCell *cell = map->add_cells();
            cell->add_item_type_ids(x < 6 && y < 6 ? 2 : 1);
            if (x == 10 || y == 30)
                cell->add_item_type_ids(80);
        }
    }
    return bundle;
}

QByteArray loginFrame(const QString &token, int characterId)
{
    tavra::ClientMessage message;
    message.mutable_login()->set_token(token.toStdString());
    message.mutable_login()->set_character_id(characterId);
    const std::string payload = message.SerializeAsString();
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), frame.data());
    return frame + QByteArray::fromStdString(payload);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "fuzz_devworld_session";
    static char *argv[] = { name, nullptr };
    new QCoreApplication(argc, argv);
    qInstallMessageHandler(dropMessage);
    google::protobuf::SetLogHandler(nullptr);

    fixture = new Fixture;
    QString error;
    if (!fixture->stateDir.isValid()
        || !fixture->accounts.open(
            fixture->stateDir.filePath(QStringLiteral("accounts.json")), &error)
        || !fixture->map.setBundle(smallWorld(), &error))
        qFatal("fuzz_devworld_session: cannot set up: %s", qPrintable(error));
    fixture->token = fixture->tokens.issue(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static constexpr size_t kLargestRead[] = { 1, 7, 64, 0 };
    const bool logIn = data[0] & 1;
    const size_t largestRead = kLargestRead[(data[0] >> 1) & 3];
    // Characters 1 to 4 are the demo account's, 5 another account's, 6 nobody's.
    const int characterId = 1 + data[1] % 6;
    uint32_t state = 0x9e3779b9u ^ (uint32_t(data[1]) << 8 | data[0]);

    World world(fixture->map);
    ChatLog chat;
    ClientSession session(world, fixture->accounts, fixture->tokens);
    qsizetype sent = 0;
    QObject::connect(&session, &ClientSession::sendFrame,
        [&sent](const QByteArray &frame) { sent += frame.size(); });
    QObject::connect(&world, &World::actorsChanged, &session, &ClientSession::refreshOthers);
    QObject::connect(&chat, &ChatLog::linePosted, &session, &ClientSession::deliverChat);

    QByteArray stream(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    if (logIn)
        stream.prepend(loginFrame(fixture->token, characterId));
    qsizetype offset = 0;
    while (offset < stream.size()) {
        qsizetype piece = stream.size() - offset;
        if (largestRead > 0) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            piece = std::min(piece, qsizetype(1 + state % largestRead));
        }
        session.receive(stream.mid(offset, piece));
        offset += piece;
        QCoreApplication::sendPostedEvents(&world);
    }

    ChatLine line;
    line.channel = QStringLiteral("local");
    line.senderName = QStringLiteral("Fuzz");
    line.text = QStringLiteral("near");
    line.origin = world.map().start();
    chat.post(line);
    return 0;
}
