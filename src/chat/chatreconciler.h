#pragma once

#include "models/chatmessagemodel.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>

#include <functional>
#include <optional>

// Keeps every chat line once in the model although a line may reach the
// client by several roads: the player's own echo, the send reply, the game
// link's push and (again and again) the inbox.
//
// Server lines are named by channel, sender, text and the server's time; a
// copy so named of a line already held is that line. The player's own line
// is an echo until a server copy of it arrives, and each echo absorbs one
// copy. The server's clock may be anywhere relative to ours, so no server
// time is ever compared with the local clock: a pushed copy is the echo when
// it comes within kEchoWindowMs of the send (monotonic clock), and an inbox
// copy when the server wrote it no earlier than the newest line it had sent
// us by then. An echo the server never returns stays as it is.
class ChatReconciler {
public:
    static constexpr qint64 kEchoWindowMs = 30000;

    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    // How a send ended: taken, refused, or cut off after the request went out.
    enum class Outcome { Delivered, Failed, Unknown };

    explicit ChatReconciler(ChatMessageModel *model);

    // Appends the player's line as pending; `requestBody` is what a retry
    // posts again.
    quint64 addEcho(const QString &channel, const QString &senderName, const QString &text,
        const QByteArray &requestBody);
    // A failed or unknown echo goes out again: its body, or nullopt when the
    // line is not one of those.
    std::optional<QByteArray> retry(quint64 id);
    // The send reply. `copy` is the line as the reply states it, if it does.
    void sendFinished(quint64 id, Outcome outcome, const std::optional<ChatMessageEntry> &copy);

    // Server copies carry their serverStamp.
    void receivePushed(ChatMessageEntry copy);
    void receiveInbox(const QList<ChatMessageEntry> &lines);

    // Echoes still tracked (waiting for a copy, failed, or unknown).
    int trackedEchoes();
    // Only tests move time along.
    void setClock(Clock clock) { m_clock = std::move(clock); }

private:
    struct Echo {
        qint64 attemptMs = 0;
        // The newest server time held when the line was sent; a listed copy
        // written before it is an earlier line with the same words.
        QDateTime serverTimeAtSend;
        QByteArray requestBody;
    };

    enum class Road { Push, Listing };
    // The oldest echo that `copy` can be, or 0.
    quint64 matchEcho(const ChatMessageEntry &copy, Road road) const;
    void confirmEcho(quint64 id, const ChatMessageEntry &copy, Road road);
    void append(ChatMessageEntry line);
    void noteServerTime(const ChatMessageEntry &line);
    void forgetSettled();

    ChatMessageModel *m_model;
    // Ordered by id: the oldest waiting echo wins a match.
    QMap<quint64, Echo> m_echoes;
    // The newest time the server has written on a line we hold or held.
    QDateTime m_newestServerTime;
    Clock m_clock;
};
