#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QString>

struct ChatLine {
    QString channel;
    QString senderName;
    QString text;
    QDateTime time; // UTC
    int senderAccountId = 0;
    // Where a local line was spoken, and the accounts that were near enough to
    // hear it; global and server lines reach everyone.
    QPoint origin;
    QSet<int> audience;

    bool isLocal() const { return channel == QLatin1String("local"); }
    bool visibleTo(int accountId) const
    {
        return !isLocal() || accountId == senderAccountId || audience.contains(accountId);
    }
    QString timestamp() const { return time.toString(Qt::ISODate); }
};

// The recent chat lines, in the order they were sent, for the inbox; posting a
// line also announces it to the game server for live delivery.
class ChatLog : public QObject {
    Q_OBJECT

public:
    static constexpr int kInboxSize = 50;
    static constexpr int kKeptLines = 500;

    using QObject::QObject;

    void post(const ChatLine &line);
    // The last kInboxSize lines the account may see, oldest first.
    QList<ChatLine> inboxFor(int accountId) const;

signals:
    void linePosted(const ChatLine &line);

private:
    QList<ChatLine> m_lines;
};
