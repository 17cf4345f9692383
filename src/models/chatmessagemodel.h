#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QString>

struct ChatMessageEntry {
    QString channel;
    QString senderName;
    QString text;
    QDateTime timestamp;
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
    };
    Q_ENUM(Roles)

    explicit ChatMessageModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void appendMessage(const QString &channel, const QString &senderName, const QString &text,
                       const QDateTime &timestamp);

private:
    QList<ChatMessageEntry> m_messages;
};
