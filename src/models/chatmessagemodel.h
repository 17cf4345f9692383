#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// Where the player's own line stands with the web backend. Lines of others
// are always Sent.
enum class ChatDelivery { Sent, Pending, Failed };

struct ChatMessageEntry {
    QString channel;
    QString senderName;
    QString text;
    QDateTime timestamp;
    // The server's time text of the line, normalised; together with channel,
    // sender and text it names the line on the server. Unset for an own line
    // the server has not confirmed yet.
    std::optional<QString> serverStamp = std::nullopt;
    // The game link has delivered this line; a later push of the same line is
    // a repeat, not the same line again.
    bool pushed = false;
    ChatDelivery delivery = ChatDelivery::Sent;
    // Stable for the life of the model; rows move when the oldest are dropped.
    quint64 id = 0;

    bool sameServerLine(const ChatMessageEntry &other) const
    {
        return serverStamp && serverStamp == other.serverStamp && channel == other.channel
            && senderName == other.senderName && text == other.text;
    }
};

class ChatMessageModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the client backend.")

public:
    enum Roles {
        ChannelRole = Qt::UserRole + 1,
        SenderNameRole,
        TextRole,
        TimestampRole,
        // "sent", "pending" or "failed".
        DeliveryRole,
    };
    Q_ENUM(Roles)

    explicit ChatMessageModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void appendMessage(const QString &channel, const QString &senderName, const QString &text,
        const QDateTime &timestamp);
    // Appends a line (its id is ignored) and returns the id it was given.
    quint64 appendEntry(ChatMessageEntry entry);

    const QList<ChatMessageEntry> &entries() const { return m_messages; }
    // The row of a line, or -1 once it has been dropped.
    int rowOf(quint64 id) const;
    quint64 idAt(int row) const;
    const ChatMessageEntry *entry(quint64 id) const;

    void setDelivery(quint64 id, ChatDelivery delivery);
    // The server's copy of an own line: it takes the server's identity and
    // time and counts as delivered.
    void confirm(quint64 id, const QString &serverStamp, const QDateTime &serverTime, bool pushed);
    void markPushed(quint64 id);

private:
    void changed(int row, const QList<int> &roles);

    QList<ChatMessageEntry> m_messages;
    quint64 m_nextId = 1;
};
