/*
 * Turns the server's byte stream into signals without touching a socket. feed appends the bytes to
 * a FrameReader and counts the map chunks and player lists already buffered, so all but the newest
 * of each can be skipped. It then calls tryReadMessage until no whole frame is left.
 * tryReadMessage parses each kept frame into a ServerMessage on an arena built over one reused
 * block, and dispatch bounds its strings and sizes before emitting the matching signal. Map chunks
 * pass through chunkCells, which keeps the last chunk's cells so that unchanged cells are handed
 * on shared.
 */
#include "messagedecoder.h"

#include "config/boundedtext.h"
#include "config/inputlimits.h"
#include "tavra/wire.pb.h"

#include <google/protobuf/arena.h>

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>

namespace {

// A map chunk's field number is small enough that its tag, length-delimited,
// is the one first byte of a server message holding it.
static_assert(tavra::ServerMessage::kMapChunkFieldNumber < 16);
// A tag is the field number shifted left three bits, with wire type 2 in the low bits. A field
// number of 3, for example, gives (3 << 3) | 2 = 26. The tag stays a single byte because any
// number below 16 yields less than 128.
constexpr char kMapChunkTag = char((tavra::ServerMessage::kMapChunkFieldNumber << 3) | 2);
// Likewise for the other players: each list replaces the one before it whole.
static_assert(tavra::ServerMessage::kOtherPlayersFieldNumber < 16);
constexpr char kOtherPlayersTag = char((tavra::ServerMessage::kOtherPlayersFieldNumber << 3) | 2);

} // namespace

MessageDecoder::MessageDecoder(quint32 maxPayloadSize, QObject *parent)
    : QObject(parent)
    , m_reader(maxPayloadSize)
{
}

MessageDecoder::~MessageDecoder() = default;

void MessageDecoder::clear() { m_reader.clear(); }

void MessageDecoder::feed(const QByteArray &bytes)
{
    m_reader.append(bytes);
    // A client that fell behind (a stall, a flood) finds several map chunks
    // waiting at once; each replaces the one before it whole, so only the
    // newest is decoded and shown.
    m_chunksToSkip = std::max(0, m_reader.countFramesStartingWith(kMapChunkTag) - 1);
    // The same applies to player lists: with three buffered, the first two are counted as
    // superseded and only the third is emitted. With none buffered, max keeps the count at 0
    // instead of -1.
    m_playersToSkip = std::max(0, m_reader.countFramesStartingWith(kOtherPlayersTag) - 1);
    while (tryReadMessage()) { }
    // The counts are reset after the loop, so a count taken from this buffer never skips frames
    // that arrive in a later feed.
    m_chunksToSkip = 0;
    m_playersToSkip = 0;
}

namespace {

constexpr size_t kArenaBlockSize = 64 * 1024;

} // namespace

bool MessageDecoder::tryReadMessage()
{
    QByteArrayView payload;
    switch (m_reader.next(&payload)) {
    case FrameReader::Status::Incomplete:
        // This ends the loop in feed until more bytes come.
        return false;
    case FrameReader::Status::TooLarge:
        // The header stays at the front, so every later read reports it again.
        emit errorReceived(QCoreApplication::translate("GameConnection", "Message too large"));
        // It is emitted after errorReceived, so a listener learns the reason before the link
        // closes.
        emit streamBroken();
        return false;
    case FrameReader::Status::Frame:
        break;
    }
    // The tap sees every frame, including those skipped below as superseded.
    if (m_frameTap)
        m_frameTap(payload);
    // Frames are skipped in stream order, so the older buffered chunks are the ones passed over;
    // returning true keeps the loop reading.
    if (m_chunksToSkip > 0 && !payload.isEmpty() && payload.front() == kMapChunkTag) {
        --m_chunksToSkip;
        ++m_supersededChunks;
        return true;
    }
    if (m_playersToSkip > 0 && !payload.isEmpty() && payload.front() == kOtherPlayersTag) {
        --m_playersToSkip;
        ++m_supersededPlayerLists;
        return true;
    }

    // The block is allocated on the first frame and kept for the decoder's lifetime, and each
    // call's arena starts on it again. A message bigger than the block makes the arena take
    // further memory from the heap.
    if (!m_arenaBlock)
        m_arenaBlock = std::make_unique<char[]>(kArenaBlockSize);
    google::protobuf::ArenaOptions options;
    options.initial_block = m_arenaBlock.get();
    options.initial_block_size = kArenaBlockSize;
    // The arena and everything parsed into it are freed when this call returns, so dispatch must
    // copy out whatever it emits, as it does into Qt strings and lists.
    google::protobuf::Arena arena(options);
    auto *message = google::protobuf::Arena::CreateMessage<tavra::ServerMessage>(&arena);
    const bool parsed = message->ParseFromArray(payload.data(), int(payload.size()));
    // The payload is parsed; the view into the receive buffer is not used again.
    const quint32 length = quint32(payload.size());
    // An unparsable frame is counted and reported but does not end the link: returning true moves
    // on to the next frame.
    if (!parsed) {
        refuseMessage("parse failed", length);
        return true;
    }
    return dispatch(*message, length);
}

QList<QList<quint32>> MessageDecoder::chunkCells(const tavra::MapChunk &chunk)
{
    const int width = chunk.width();
    const int height = chunk.height();
    const auto &source = chunk.cells();
    const qsizetype count = source.size();
    QList<QList<quint32>> cells;
    cells.reserve(count);

    // Both layouts must match their cell counts. m_lastWidth is 0 before the first chunk, so the
    // first chunk is always built fresh in the else branch.
    const bool laidOut = width > 0 && height > 0 && qint64(width) * height == count;
    const bool lastLaidOut = m_lastWidth > 0 && m_lastHeight > 0
        && qint64(m_lastWidth) * m_lastHeight == m_lastCells.size();
    if (laidOut && lastLaidOut) {
        // The shift maps a new index onto the old one, computed in 64 bits. Take last origin (10,
        // 10) and new origin (11, 10): shiftX is 1, so new column 0 reads old column 1. On a
        // 3-wide last chunk, new column 2 would be old column 3, which lies outside it, so that
        // cell is built new.
        const qint64 shiftX = qint64(chunk.origin_x()) - m_lastOriginX;
        const qint64 shiftY = qint64(chunk.origin_y()) - m_lastOriginY;
        const QList<quint32> *last = m_lastCells.constData();
        for (int row = 0; row < height; ++row) {
            const qint64 oldY = row + shiftY;
            const bool rowInLast = oldY >= 0 && oldY < m_lastHeight;
            for (int column = 0; column < width; ++column) {
                const auto &ids = source[row * width + column].item_type_ids();
                const qint64 oldX = column + shiftX;
                if (rowInLast && oldX >= 0 && oldX < m_lastWidth) {
                    const QList<quint32> &old = last[oldY * m_lastWidth + oldX];
                    if (old.size() == ids.size()
                        && std::equal(old.cbegin(), old.cend(), ids.begin())) {
                        // Appending the old list shares its data through Qt's implicit sharing,
                        // which is how a listener tells an unchanged cell from a changed one.
                        cells.append(old);
                        continue;
                    }
                }
                cells.append(QList<quint32>(ids.begin(), ids.end()));
            }
        }
    } else {
        for (const tavra::MapChunkCell &cell : source)
            cells.append(QList<quint32>(cell.item_type_ids().begin(), cell.item_type_ids().end()));
    }

    // The cells are stored after either branch, so the next chunk is compared against this one.
    m_lastCells = cells;
    m_lastOriginX = chunk.origin_x();
    m_lastOriginY = chunk.origin_y();
    m_lastWidth = width;
    m_lastHeight = height;
    return cells;
}

namespace {

QString name(const std::string &text) { return bounded(text, InputLimits::kMaxNameLength); }

// A server's error as the pages can show it: at most a few lines and a few
// hundred characters, cut after the last whole line that fits (or, for one
// long line, at the last word break), with an ellipsis where it was cut.
QString shownError(const QString &text)
{
    // -1 means no newline has yet been found that can end the shown text.
    qsizetype end = -1;
    int lines = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'\n')
            continue;
        // A newline past the length limit cannot be a cut point, so end stays at the last newline
        // before it.
        if (i > InputLimits::kMaxServerErrorLength)
            break;
        end = i;
        // end is set before the count is checked. With a limit of 4 lines, the fourth newline
        // becomes the cut and exactly four lines are kept.
        if (++lines > InputLimits::kMaxServerErrorLines)
            break;
    }
    if (lines <= InputLimits::kMaxServerErrorLines
        && text.size() <= InputLimits::kMaxServerErrorLength)
        return text;
    // No newline gave a cut point, so the cut goes at the length limit. It moves back to the last
    // space when that still keeps more than half; otherwise it moves back one unit if it would
    // split a surrogate pair.
    if (end <= 0) {
        end = InputLimits::kMaxServerErrorLength;
        const qsizetype space = text.lastIndexOf(u' ', end);
        if (space > end / 2)
            end = space;
        else if (text.at(end - 1).isHighSurrogate())
            --end;
    }
    QString shown = text.left(end);
    // Blanks before the cut are dropped, so the ellipsis U+2026 follows the last visible
    // character.
    while (!shown.isEmpty() && shown.back().isSpace())
        shown.chop(1);
    return shown + QChar(0x2026);
}

} // namespace

void MessageDecoder::refuseMessage(const char *reason, quint32 size)
{
    // Every refusal counts toward invalidMessages. The log keeps the reason and size, while the
    // user sees one generic text.
    ++m_invalidMessages;
    qWarning().noquote() << QStringLiteral("GameConnection: invalid server message (%1), size")
                                .arg(QLatin1String(reason))
                         << size;
    emit errorReceived(QCoreApplication::translate("GameConnection", "Invalid server message"));
}

bool MessageDecoder::dispatch(const tavra::ServerMessage &message, quint32 size)
{
    const auto text
        = [](const std::string &s) { return bounded(s, InputLimits::kMaxChatTextLength); };

    // A case this switch does not name, or a message with no field set, reaches default and is
    // dropped without being counted as invalid.
    switch (message.msg_case()) {
    case tavra::ServerMessage::kCharacter: {
        const tavra::CharacterData &c = message.character();
        emit characterReceived(c.character_id(), name(c.name()), name(c.class_name()), c.world_id(),
            c.x(), c.y(), c.level(), c.experience(), c.hitpoints(), c.manapoints(),
            c.melee_fighting_skill(), c.ranged_fighting_skill(), c.magic_level(), c.capacity(),
            int(c.base_speed()));
        break;
    }
    case tavra::ServerMessage::kError: {
        const QString whole = QString::fromStdString(message.error().message());
        const QString shown = shownError(whole);
        // A changed length means the text was cut; the whole text then goes to the log only.
        if (shown.size() != whole.size())
            qWarning() << "GameConnection: server error cut for display; in full:" << whole;
        emit serverErrorReceived(shown);
        emit errorReceived(shown);
        break;
    }
    case tavra::ServerMessage::kMapChunk: {
        const tavra::MapChunk &chunk = message.map_chunk();
        // The only chunk a view can lay out: a sane size, a cell for every
        // place in it. Anything else is dropped and the last good one stays.
        const auto inRange
            = [](int side) { return side >= 1 && side <= InputLimits::kMaxChunkSide; };
        // A width of 0 is refused, and so is width 10 by height 10 with 99 cells. The product is
        // taken in 64 bits, so large sides cannot overflow before the comparison.
        if (!inRange(chunk.width()) || !inRange(chunk.height())
            || chunk.cells_size() != qint64(chunk.width()) * chunk.height()) {
            refuseMessage("map chunk of the wrong size", size);
            break;
        }
        emit mapChunkReceived(
            chunk.origin_x(), chunk.origin_y(), chunk.width(), chunk.height(), chunkCells(chunk));
        break;
    }
    case tavra::ServerMessage::kPositionUpdate: {
        const tavra::PositionUpdate &p = message.position_update();
        emit positionReceived(p.x(), p.y(), int(p.step_duration_ms()));
        break;
    }
    case tavra::ServerMessage::kOtherPlayers: {
        // The five lists are parallel: index i in each belongs to the same player, and both names
        // are bounded like any other name.
        const auto &players = message.other_players().players();
        QList<int> ids, xs, ys;
        QStringList names, classNames;
        ids.reserve(players.size());
        xs.reserve(players.size());
        ys.reserve(players.size());
        names.reserve(players.size());
        classNames.reserve(players.size());
        for (const tavra::PlayerInWorld &p : players) {
            ids.append(p.character_id());
            names.append(name(p.name()));
            xs.append(p.x());
            ys.append(p.y());
            classNames.append(name(p.class_name()));
        }
        emit otherPlayersReceived(ids, names, xs, ys, classNames);
        break;
    }
    case tavra::ServerMessage::kChat: {
        const tavra::ChatMessage &chat = message.chat();
        emit chatMessageReceived(bounded(chat.channel(), InputLimits::kMaxChannelLength),
            name(chat.sender_name()), text(chat.text()),
            bounded(chat.timestamp(), InputLimits::kMaxNameLength));
        break;
    }
    default:
        break;
    }
    // Always true: a refused or unknown message still lets feed go on to the next frame.
    return true;
}
