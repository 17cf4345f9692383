/*
 * Keeps the chat history as QML rows, each line held by an id that grows with every append. A line
 * arriving after a quiet spell becomes a row at once and starts a short single-shot frame; lines
 * during the frame wait and are inserted together when it ends, so a burst costs one insert. Rows
 * and waiting lines are both capped at the history limit, oldest first. Delivery and server
 * confirmation are updated by id wherever the line is, and only rows signal the change.
 */
#include "chatmessagemodel.h"

#include <algorithm>

namespace {

// Ids only grow along each list.
template <typename List> auto findById(List &list, quint64 id)
{
    // The binary search needs ascending ids: appends keep order, flush puts waiting lines after
    // the rows, and trimming only removes from the front.
    const auto it = std::lower_bound(list.begin(), list.end(), id,
        [](const ChatMessageEntry &entry, quint64 wanted) { return entry.id < wanted; });
    return it != list.end() && it->id == id ? it : list.end();
}

QString deliveryName(ChatDelivery delivery)
{
    switch (delivery) {
    case ChatDelivery::Pending:
        return QStringLiteral("pending");
    case ChatDelivery::Failed:
        return QStringLiteral("failed");
    case ChatDelivery::Unknown:
        return QStringLiteral("unknown");
    case ChatDelivery::Sent:
        break;
    }
    // Sent and any value outside the enum read as "sent".
    return QStringLiteral("sent");
}

} // namespace

ChatMessageModel::ChatMessageModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // Single-shot, so each flush restarts it and a frame with nothing waiting ends the batching.
    m_frame.setSingleShot(true);
    m_frame.setInterval(kFrameMs);
    connect(&m_frame, &QTimer::timeout, this, &ChatMessageModel::onFrame);
}

int ChatMessageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant ChatMessageModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_messages.size())
        return {};
    const ChatMessageEntry &entry = m_messages.at(index.row());
    switch (role) {
    case ChannelRole:
        return entry.channel;
    case SenderNameRole:
        return entry.senderName;
    case TextRole:
        return entry.text;
    case TimestampRole:
        // An unset time shows as an empty string.
        return entry.timestamp.isValid() ? entry.timestamp.toString(Qt::ISODate) : QString();
    case DeliveryRole:
        return deliveryName(entry.delivery);
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatMessageModel::roleNames() const
{
    return {
        { ChannelRole, "channel" },
        { SenderNameRole, "senderName" },
        { TextRole, "text" },
        { TimestampRole, "timestamp" },
        { DeliveryRole, "delivery" },
    };
}

void ChatMessageModel::appendMessage(const QString &channel, const QString &senderName,
    const QString &text, const QDateTime &timestamp)
{
    appendEntry({ channel, senderName, text, timestamp });
}

quint64 ChatMessageModel::appendEntry(ChatMessageEntry entry)
{
    // Each line takes an id even if it is later dropped unshown, so ids are unique but need not be
    // contiguous among rows.
    entry.id = m_nextId++;
    const quint64 id = entry.id;
    if (m_frame.isActive() || !m_waiting.isEmpty()) {
        m_waiting.append(std::move(entry));
        // What waits is bounded like the rows: lines the history would drop
        // at once never become rows.
        if (m_waiting.size() > InputLimits::kMaxChatLines)
            m_waiting.remove(0, m_waiting.size() - InputLimits::kMaxChatLines);
        if (!m_frame.isActive())
            m_frame.start();
        return id;
    }
    // The quiet path: this line becomes a row now and the frame starts; of three lines in quick
    // succession, the first shows at once and the other two arrive in one insert when the frame
    // ends.
    m_waiting.append(std::move(entry));
    flush();
    m_frame.start();
    return id;
}

void ChatMessageModel::flush()
{
    if (m_waiting.isEmpty())
        return;
    const int first = int(m_messages.size());
    // Rows are announced before the append, as the model contract asks.
    beginInsertRows(QModelIndex(), first, first + int(m_waiting.size()) - 1);
    m_messages.append(std::move(m_waiting));
    m_waiting.clear();
    endInsertRows();
    // The history is bounded; the oldest lines make room.
    if (m_messages.size() > InputLimits::kMaxChatLines) {
        // With 1000 rows and 5 more, excess is 5 and rows 0 to 4 go.
        const int excess = int(m_messages.size()) - InputLimits::kMaxChatLines;
        beginRemoveRows(QModelIndex(), 0, excess - 1);
        m_messages.remove(0, excess);
        endRemoveRows();
    }
}

void ChatMessageModel::clear()
{
    // Stopping the frame lets the next line show at once.
    m_frame.stop();
    if (m_messages.isEmpty() && m_waiting.isEmpty())
        return;
    beginResetModel();
    m_messages.clear();
    m_waiting.clear();
    endResetModel();
}

void ChatMessageModel::onFrame()
{
    // A quiet frame ends the batching: the next line is a row at once.
    if (m_waiting.isEmpty())
        return;
    flush();
    m_frame.start();
}

int ChatMessageModel::rowOf(quint64 id) const
{
    const auto it = findById(m_messages, id);
    // -1 for a line still waiting or already trimmed.
    return it == m_messages.end() ? -1 : int(it - m_messages.begin());
}

quint64 ChatMessageModel::idAt(int row) const
{
    return row >= 0 && row < m_messages.size() ? m_messages.at(row).id : 0;
}

ChatMessageEntry *ChatMessageModel::find(quint64 id)
{
    if (const auto it = findById(m_messages, id); it != m_messages.end())
        return &*it;
    const auto it = findById(m_waiting, id);
    // The pointer stays usable only until the lists change again.
    return it == m_waiting.end() ? nullptr : &*it;
}

const ChatMessageEntry *ChatMessageModel::entry(quint64 id) const
{
    if (const auto it = findById(m_messages, id); it != m_messages.cend())
        return &*it;
    const auto it = findById(m_waiting, id);
    return it == m_waiting.cend() ? nullptr : &*it;
}

void ChatMessageModel::setDelivery(quint64 id, ChatDelivery delivery)
{
    ChatMessageEntry *entry = find(id);
    if (!entry || entry->delivery == delivery)
        return;
    entry->delivery = delivery;
    changed(id, { DeliveryRole });
}

void ChatMessageModel::confirm(
    quint64 id, const QString &serverStamp, const QDateTime &serverTime, bool pushed)
{
    ChatMessageEntry *entry = find(id);
    if (!entry)
        return;
    // The server stamp has no role, so storing it signals nothing.
    entry->serverStamp = serverStamp;
    // Once pushed, a line stays pushed.
    entry->pushed = entry->pushed || pushed;
    QList<int> roles;
    if (serverTime.isValid() && serverTime != entry->timestamp) {
        entry->timestamp = serverTime;
        roles.append(TimestampRole);
    }
    if (entry->delivery != ChatDelivery::Sent) {
        entry->delivery = ChatDelivery::Sent;
        roles.append(DeliveryRole);
    }
    if (!roles.isEmpty())
        changed(id, roles);
}

void ChatMessageModel::markPushed(quint64 id)
{
    if (ChatMessageEntry *entry = find(id))
        entry->pushed = true;
}

void ChatMessageModel::changed(quint64 id, const QList<int> &roles)
{
    // A line still waiting is shown as it is when it becomes a row.
    const int row = rowOf(id);
    if (row < 0)
        return;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, roles);
}
