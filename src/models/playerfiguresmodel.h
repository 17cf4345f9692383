#pragma once

#include "otherplayersmodel.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The other players as the map draws them: the same rows as the players
// model, but kept row for row across its updates. Where the players model
// replaces everything with each server message, this one moves, inserts,
// removes and changes only what differs, so a figure on the map is one
// lasting item that can glide from tile to tile instead of being rebuilt.
class PlayerFiguresModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(OtherPlayersModel *source READ source WRITE setSource NOTIFY sourceChanged)

public:
    enum Roles {
        CharacterIdRole = OtherPlayersModel::CharacterIdRole,
        NameRole = OtherPlayersModel::NameRole,
        XRole = OtherPlayersModel::XRole,
        YRole = OtherPlayersModel::YRole,
        ClassNameRole = OtherPlayersModel::ClassNameRole,
        FacingLeftRole = OtherPlayersModel::FacingLeftRole,
    };
    Q_ENUM(Roles)

    explicit PlayerFiguresModel(QObject *parent = nullptr);

    OtherPlayersModel *source() const { return m_source; }
    void setSource(OtherPlayersModel *source);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sourceChanged();

private:
    void follow();

    QPointer<OtherPlayersModel> m_source;
    QList<OtherPlayerEntry> m_rows;
};
