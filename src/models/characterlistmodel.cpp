/*
 * Lists characters for QML through the roles roleNames exposes, each new set replacing the whole
 * list with a model reset followed by countChanged.
 */
#include "characterlistmodel.h"

CharacterListModel::CharacterListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int CharacterListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_characters.size());
}

QVariant CharacterListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_characters.size())
        return {};
    const CharacterItem &item = m_characters.at(index.row());
    switch (role) {
    case CharacterIdRole:
        return item.characterId;
    case NameRole:
        return item.name;
    case WorldIdRole:
        return item.worldId;
    case WorldDisplayRole:
        // The display text is built per request from the id: world 7 shows as "World 7".
        return QStringLiteral("World %1").arg(qlonglong(item.worldId));
    default:
        return {};
    }
}

QHash<int, QByteArray> CharacterListModel::roleNames() const
{
    return {
        { CharacterIdRole, "characterId" },
        { NameRole, "name" },
        { WorldIdRole, "worldId" },
        { WorldDisplayRole, "worldDisplay" },
    };
}

void CharacterListModel::setCharacters(const QList<CharacterItem> &characters)
{
    beginResetModel();
    m_characters = characters;
    endResetModel();
    // countChanged follows the reset so count bindings read the new size.
    emit countChanged();
}

void CharacterListModel::clear()
{
    beginResetModel();
    m_characters.clear();
    endResetModel();
    emit countChanged();
}

CharacterItem CharacterListModel::at(int index) const
{
    // Out of range gives a default item: id 0, empty name, world 0.
    if (index < 0 || index >= m_characters.size())
        return {};
    return m_characters.at(index);
}
