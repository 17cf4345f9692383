#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkReply;
class QNetworkRequest;

// The bounds every web backend request lives within: no redirect is ever
// followed (a token, a password or a chat line must not reach another
// origin), a body past a few megabytes is cut off, and a request that takes
// too long is given up. One guard watches one reply, as the reply's child.
class ReplyGuard : public QObject {
public:
    // Sets the request's redirect policy and time limit.
    static void prepare(QNetworkRequest &request);
    // Starts watching the reply's size; call it right after sending.
    static ReplyGuard *watch(QNetworkReply *reply);

    // The whole body of the finished reply (the reply itself no longer holds
    // it); what was taken is not kept.
    QByteArray takeBody();
    // Why the finished reply must not be used, as the player should read it;
    // empty when it may be.
    QString refusal() const;
    // The whole request had been written when the reply ended: a reply cut
    // off after that leaves open whether the backend took it.
    bool requestWritten() const { return m_requestWritten; }

    // Only tests shorten the time limits: the whole request's, and the body's
    // once the headers are in.
    static void setTimeoutsMs(int requestMs, int bodyMs);

private:
    explicit ReplyGuard(QNetworkReply *reply);
    void refuseTooLarge();

    QNetworkReply *m_reply;
    // The body as it arrives, kept here so that the reply's own buffer stays
    // small and the size is known at every step.
    QByteArray m_bytes;
    bool m_tooLarge = false;
    bool m_endless = false;
    bool m_requestWritten = false;
};
