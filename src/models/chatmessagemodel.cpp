#include "chatmessagemodel.h"

#include "config/inputlimits.h"

namespace {

QString deliveryName(ChatDelivery delivery)
{
    switch (delivery) {
    case ChatDelivery::Pending:
        return QStringLiteral("pending");
    case ChatDelivery::Failed:
        return QStringLiteral("failed");
    case ChatDelivery::Sent:
        break;
    }
    return QStringLiteral("sent");
}

} // namespace

ChatMessageModel::ChatMessageModel(QObject *parent)
    : QAbstractListModel(parent)
{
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
    entry.id = m_nextId++;
    const int row = int(m_messages.size());
    beginInsertRows(QModelIndex(), row, row);
    m_messages.append(std::move(entry));
    endInsertRows();
    // The history is bounded; the oldest lines make room.
    if (m_messages.size() > InputLimits::kMaxChatLines) {
        const int excess = int(m_messages.size()) - InputLimits::kMaxChatLines;
        beginRemoveRows(QModelIndex(), 0, excess - 1);
        m_messages.remove(0, excess);
        endRemoveRows();
    }
    return m_nextId - 1;
}

int ChatMessageModel::rowOf(quint64 id) const
{
    // Ids are handed out in row order without gaps, and rows only leave at
    // the front.
    if (m_messages.isEmpty() || id < m_messages.first().id || id > m_messages.last().id)
        return -1;
    return int(id - m_messages.first().id);
}

quint64 ChatMessageModel::idAt(int row) const
{
    return row >= 0 && row < m_messages.size() ? m_messages.at(row).id : 0;
}

const ChatMessageEntry *ChatMessageModel::entry(quint64 id) const
{
    const int row = rowOf(id);
    return row < 0 ? nullptr : &m_messages.at(row);
}

void ChatMessageModel::setDelivery(quint64 id, ChatDelivery delivery)
{
    const int row = rowOf(id);
    if (row < 0 || m_messages.at(row).delivery == delivery)
        return;
    m_messages[row].delivery = delivery;
    changed(row, { DeliveryRole });
}

void ChatMessageModel::confirm(
    quint64 id, const QString &serverStamp, const QDateTime &serverTime, bool pushed)
{
    const int row = rowOf(id);
    if (row < 0)
        return;
    ChatMessageEntry &entry = m_messages[row];
    entry.serverStamp = serverStamp;
    entry.pushed = entry.pushed || pushed;
    QList<int> roles;
    if (serverTime.isValid() && serverTime != entry.timestamp) {
        entry.timestamp = serverTime;
        roles.append(TimestampRole);
    }
    if (entry.delivery != ChatDelivery::Sent) {
        entry.delivery = ChatDelivery::Sent;
        roles.append(DeliveryRole);
    }
    if (!roles.isEmpty())
        changed(row, roles);
}

void ChatMessageModel::markPushed(quint64 id)
{
    const int row = rowOf(id);
    if (row >= 0)
        m_messages[row].pushed = true;
}

void ChatMessageModel::changed(int row, const QList<int> &roles)
{
    const QModelIndex at = index(row);
    emit dataChanged(at, at, roles);
}
