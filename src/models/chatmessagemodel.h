#pragma once

#include "config/inputlimits.h"

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimer>

#include <optional>

// Where the player's own line stands with the web backend. Lines of others
// are always Sent. Unknown: the request went out but its answer was cut off,
// so the backend may or may not have taken the line.
enum class ChatDelivery { Sent, Pending, Failed, Unknown };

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
        // "sent", "pending", "failed" or "unknown".
        DeliveryRole,
    };
    Q_ENUM(Roles)

    explicit ChatMessageModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Frames are about this far apart; lines that arrive closer together
    // than this go into the model as one batch.
    static constexpr int kFrameMs = 16;

    void appendMessage(const QString &channel, const QString &senderName, const QString &text,
        const QDateTime &timestamp);
    // Appends a line (its id is ignored) and returns the id it was given. A
    // line after a quiet frame becomes a row at once; the lines that follow
    // it within the frame wait and become rows together at the frame's end,
    // so a flood costs one insertion (and one trim) per frame.
    quint64 appendEntry(ChatMessageEntry entry);
    // Makes every waiting line a row now.
    void flush();
    // Forgets every line, shown or waiting, in one reset.
    void clear();
    int waitingCount() const { return int(m_waiting.size()); }
    // Within a frame that began with a line: the next one waits for its end.
    bool batching() const { return m_frame.isActive(); }

    // Every line held, shown rows first and then those still waiting; rows
    // that the waiting lines will push out are no longer held.
    template <typename F> void forEachEntry(F &&f) const
    {
        qsizetype skip = m_messages.size() + m_waiting.size() - InputLimits::kMaxChatLines;
        for (const ChatMessageEntry &entry : m_messages) {
            if (skip-- <= 0)
                f(entry);
        }
        for (const ChatMessageEntry &entry : m_waiting)
            f(entry);
    }
    // The row of a line, or -1 when it is not (or no longer, or not yet) a row.
    int rowOf(quint64 id) const;
    quint64 idAt(int row) const;
    // A line held, shown or waiting; null once it has been dropped.
    const ChatMessageEntry *entry(quint64 id) const;

    void setDelivery(quint64 id, ChatDelivery delivery);
    // The server's copy of an own line: it takes the server's identity and
    // time and counts as delivered.
    void confirm(quint64 id, const QString &serverStamp, const QDateTime &serverTime, bool pushed);
    void markPushed(quint64 id);

private:
    void changed(quint64 id, const QList<int> &roles);
    ChatMessageEntry *find(quint64 id);
    void onFrame();

    QList<ChatMessageEntry> m_messages;
    // Lines of this frame that are not rows yet; ids go on from the rows'.
    QList<ChatMessageEntry> m_waiting;
    QTimer m_frame;
    quint64 m_nextId = 1;
};
