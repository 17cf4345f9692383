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
// Server lines are named by channel, sender, text and the server's time. The
// player's own line is an echo until a server copy of it arrives; the first
// echo still waiting with the same channel, sender and text, sent no more
// than kEchoWindowMs before, becomes that copy in place. An echo the server
// never returns stays as it is.
class ChatReconciler {
public:
    static constexpr qint64 kEchoWindowMs = 30000;
    // How far the server's clock may be off ours before a copy is too old or
    // too new to be the echo.
    static constexpr qint64 kClockSkewSecs = 300;

    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    explicit ChatReconciler(ChatMessageModel *model);

    // Appends the player's line as pending; `requestBody` is what a retry
    // posts again.
    quint64 addEcho(const QString &channel, const QString &senderName, const QString &text,
        const QByteArray &requestBody);
    // A failed echo goes out again: its body, or nullopt when the line is not
    // one that failed.
    std::optional<QByteArray> retry(quint64 id);
    // The send reply. `copy` is the line as the reply states it, if it does.
    void sendFinished(quint64 id, bool delivered, const std::optional<ChatMessageEntry> &copy);

    // Server copies carry their serverStamp.
    void receivePushed(ChatMessageEntry copy);
    void receiveInbox(const QList<ChatMessageEntry> &lines);

    // Echoes still tracked (waiting, failed, or within the window).
    int trackedEchoes() const { return int(m_echoes.size()); }
    // Only tests move time along.
    void setClock(Clock clock) { m_clock = std::move(clock); }

private:
    struct Echo {
        qint64 attemptMs = 0;
        QDateTime attemptTime;
        QByteArray requestBody;
    };

    enum class Road { Push, Listing };
    // The oldest echo that `copy` can be, or 0.
    quint64 matchEcho(const ChatMessageEntry &copy, Road road) const;
    void confirmEcho(quint64 id, const ChatMessageEntry &copy, Road road);
    void append(ChatMessageEntry line);
    void forgetSettled();

    ChatMessageModel *m_model;
    // Ordered by id: the oldest waiting echo wins a match.
    QMap<quint64, Echo> m_echoes;
    Clock m_clock;
};
