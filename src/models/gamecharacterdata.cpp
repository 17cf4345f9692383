#include "gamecharacterdata.h"

namespace {

// Each member is stored and announced before the next one is looked at, so a
// handler of an earlier signal still sees the old values of later members.
template <typename T>
void assign(GameCharacterData *self, T &member, const T &value, void (GameCharacterData::*signal)())
{
    if (member == value)
        return;
    member = value;
    emit(self->*signal)();
}

} // namespace

GameCharacterData::GameCharacterData(QObject *parent)
    : QObject(parent)
{
}

void GameCharacterData::setFromServer(int characterId, const QString &name,
    const QString &className, int worldId, int x, int y, int level, int experience, int hitpoints,
    int manapoints, int meleeFightingSkill, int rangedFightingSkill, int magicLevel, int capacity,
    int baseSpeed)
{
    assign(this, m_characterId, characterId, &GameCharacterData::characterIdChanged);
    assign(this, m_name, name, &GameCharacterData::nameChanged);
    assign(this, m_className, className, &GameCharacterData::classNameChanged);
    assign(this, m_worldId, worldId, &GameCharacterData::worldIdChanged);
    assign(this, m_x, x, &GameCharacterData::xChanged);
    assign(this, m_y, y, &GameCharacterData::yChanged);
    assign(this, m_level, level, &GameCharacterData::levelChanged);
    assign(this, m_experience, experience, &GameCharacterData::experienceChanged);
    assign(this, m_hitpoints, hitpoints, &GameCharacterData::hitpointsChanged);
    assign(this, m_manapoints, manapoints, &GameCharacterData::manapointsChanged);
    assign(this, m_meleeFightingSkill, meleeFightingSkill,
        &GameCharacterData::meleeFightingSkillChanged);
    assign(this, m_rangedFightingSkill, rangedFightingSkill,
        &GameCharacterData::rangedFightingSkillChanged);
    assign(this, m_magicLevel, magicLevel, &GameCharacterData::magicLevelChanged);
    assign(this, m_capacity, capacity, &GameCharacterData::capacityChanged);
    // The field is absent on the wire when the server has no value for it.
    const int speed = baseSpeed > 0 ? baseSpeed : kDefaultBaseSpeed;
    assign(this, m_baseSpeed, speed, &GameCharacterData::baseSpeedChanged);
}

void GameCharacterData::setPosition(int x, int y)
{
    assign(this, m_x, x, &GameCharacterData::xChanged);
    assign(this, m_y, y, &GameCharacterData::yChanged);
    emit positionReported(x, y);
}
