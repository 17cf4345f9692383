/*
 * Declares one character row, with its id, name and world, and the list model that shows such rows
 * to QML, read through numbered roles or by position with at().
 */
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QList>
#include <QString>

struct CharacterItem {
    int characterId = 0;
    QString name;
    int worldId = 0;
};

class CharacterListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the client backend.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Roles {
        /* Roles start above Qt::UserRole so they never clash with Qt's own; each is named for QML
           in roleNames. */
        CharacterIdRole = Qt::UserRole + 1,
        NameRole,
        WorldIdRole,
        WorldDisplayRole,
    };
    Q_ENUM(Roles)

    explicit CharacterListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setCharacters(const QList<CharacterItem> &characters);
    void clear();
    CharacterItem at(int index) const;
    int count() const { return int(m_characters.size()); }

signals:
    void countChanged();

private:
    QList<CharacterItem> m_characters;
};
