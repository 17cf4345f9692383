#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QList>
#include <QString>

struct OtherPlayerEntry {
    int characterId = 0;
    QString name;
    QString className;
    int x = 0;
    int y = 0;
    bool facingLeft = false;
};

class OtherPlayersModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the client backend.")

public:
    enum Roles {
        CharacterIdRole = Qt::UserRole + 1,
        NameRole,
        XRole,
        YRole,
        ClassNameRole,
        FacingLeftRole,
    };
    Q_ENUM(Roles)

    explicit OtherPlayersModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // One player's value for a role, and the role names: shared with the
    // figures model, which shows the same rows.
    static QVariant entryData(const OtherPlayerEntry &entry, int role);
    static QHash<int, QByteArray> entryRoleNames();

    void setPlayers(const QList<OtherPlayerEntry> &players);
    // As setPlayers, but a list longer than a view can hold keeps only the
    // nearest to (centreX, centreY), in the order given.
    void setPlayersAround(QList<OtherPlayerEntry> players, int centreX, int centreY);
    const QList<OtherPlayerEntry> &players() const { return m_players; }

private:
    QList<OtherPlayerEntry> m_players;
};
