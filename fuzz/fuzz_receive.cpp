// Feeds arbitrary byte streams into a game connection's decoder, cut
// into reads at points derived from the input, with the connection attached
// to a real session: every decoded message reaches the models and the
// minimap exactly as in play.
//
// Input layout: byte 0 picks the largest read (low two bits: 1, 7, 64 or all
// at once), byte 1 seeds the cut positions; the rest is the server's stream.

#include "backend/clientbackend.h"
#include "config/inputlimits.h"
#include "net/gameconnection.h"
#include "session/gamesession.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

void readAllRows(const QAbstractItemModel &model, int fromRow = 0)
{
    const QList<int> roles = model.roleNames().keys();
    for (int row = fromRow; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        for (int role : roles)
            (void)model.data(index, role);
    }
}

ClientBackend *backend = nullptr;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// What the client promises whatever the server sends: every count and size
// within its bound.
void checkBounds()
{
    const MapChunkModel *map = backend->mapChunk();
    if (map->rowCount() > 0) {
        require(map->chunkWidth() >= 1 && map->chunkWidth() <= InputLimits::kMaxChunkSide);
        require(map->chunkHeight() >= 1 && map->chunkHeight() <= InputLimits::kMaxChunkSide);
        require(map->rowCount() == map->chunkWidth() * map->chunkHeight());
    }
    require(backend->otherPlayers()->rowCount() <= InputLimits::kMaxOtherPlayers);
    const ChatMessageModel *chat = backend->chatMessages();
    require(chat->rowCount() <= InputLimits::kMaxChatLines);
    if (chat->rowCount() > 0) {
        const QModelIndex last = chat->index(chat->rowCount() - 1);
        require(last.data(ChatMessageModel::TextRole).toString().size()
            <= InputLimits::kMaxChatTextLength);
        require(last.data(ChatMessageModel::SenderNameRole).toString().size()
            <= InputLimits::kMaxNameLength);
    }
    require(backend->gameCharacter()->name().size() <= InputLimits::kMaxNameLength);
    require(backend->stepDurationMs() >= InputLimits::kMinStepDurationMs
        && backend->stepDurationMs() <= InputLimits::kMaxStepDurationMs);
    require(backend->minimapStore()->blockCount() <= InputLimits::kMaxMinimapBlocks);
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
    // An empty application directory: no bundle, no remembered credentials.
    static QTemporaryDir appDir;
    backend = new ClientBackend(appDir.path(), nullptr);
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

    GameSession *session = backend->session();
    // The chat history outlives sessions; only this input's lines are read.
    const int chatRowsBefore = backend->chatMessages()->rowCount();
    auto *connection = new GameConnection;
    session->begin(connection, 1);

    size_t offset = 0;
    while (offset < length) {
        size_t piece = length - offset;
        if (largestRead > 0) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            piece = std::min(piece, 1 + state % largestRead);
        }
        connection->decoder()->feed(QByteArray(stream + offset, qsizetype(piece)));
        offset += piece;
    }
    // No event loop runs here to end the frame that batches chat lines.
    backend->chatMessages()->flush();
    readAllRows(*backend->mapChunk());
    readAllRows(*backend->otherPlayers());
    readAllRows(*backend->chatMessages(), chatRowsBefore);
    (void)backend->minimapStore()->render(8, 1);
    checkBounds();

    session->tearDown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
