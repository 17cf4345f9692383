#include "chatmessagemodel.h"

#include "config/inputlimits.h"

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
    };
}

void ChatMessageModel::appendMessage(const QString &channel, const QString &senderName,
                                     const QString &text, const QDateTime &timestamp)
{
    const int row = int(m_messages.size());
    beginInsertRows(QModelIndex(), row, row);
    m_messages.append({ channel, senderName, text, timestamp });
    endInsertRows();
    // The history is bounded; the oldest lines make room.
    if (m_messages.size() > InputLimits::kMaxChatLines) {
        const int excess = int(m_messages.size()) - InputLimits::kMaxChatLines;
        beginRemoveRows(QModelIndex(), 0, excess - 1);
        m_messages.remove(0, excess);
        endRemoveRows();
    }
}
