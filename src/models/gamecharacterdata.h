/*
 * Holds the player's own character for QML as read-only properties, each with its own change
 * signal. setFromServer writes a full snapshot and setPosition writes only the coordinates; these
 * two are the only writers. A signal fires only for a value that differs from the stored one.
 */
#pragma once

#include "config/gamedefaults.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

class GameCharacterData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the client backend.")
    Q_PROPERTY(int characterId READ characterId NOTIFY characterIdChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QString className READ className NOTIFY classNameChanged)
    Q_PROPERTY(int worldId READ worldId NOTIFY worldIdChanged)
    Q_PROPERTY(int x READ x NOTIFY xChanged)
    Q_PROPERTY(int y READ y NOTIFY yChanged)
    Q_PROPERTY(int level READ level NOTIFY levelChanged)
    Q_PROPERTY(int experience READ experience NOTIFY experienceChanged)
    Q_PROPERTY(int hitpoints READ hitpoints NOTIFY hitpointsChanged)
    Q_PROPERTY(int manapoints READ manapoints NOTIFY manapointsChanged)
    Q_PROPERTY(int meleeFightingSkill READ meleeFightingSkill NOTIFY meleeFightingSkillChanged)
    Q_PROPERTY(int rangedFightingSkill READ rangedFightingSkill NOTIFY rangedFightingSkillChanged)
    Q_PROPERTY(int magicLevel READ magicLevel NOTIFY magicLevelChanged)
    Q_PROPERTY(int capacity READ capacity NOTIFY capacityChanged)
    Q_PROPERTY(int baseSpeed READ baseSpeed NOTIFY baseSpeedChanged)

public:
    // Serves as the starting base speed and also replaces a server baseSpeed of 0 or less. Its
    // value comes from the step duration in the game defaults.
    static constexpr int kDefaultBaseSpeed = GameDefaults::kStepDurationMs;

    explicit GameCharacterData(QObject *parent = nullptr);

    // Applies every field in parameter order. A field equal to its stored value emits nothing. A
    // baseSpeed of 0 becomes kDefaultBaseSpeed, while 150 is kept as it is.
    void setFromServer(int characterId, const QString &name, const QString &className, int worldId,
        int x, int y, int level, int experience, int hitpoints, int manapoints,
        int meleeFightingSkill, int rangedFightingSkill, int magicLevel, int capacity,
        int baseSpeed);
    // Emits xChanged or yChanged only for a coordinate that moved, then always emits
    // positionReported. A report of the unchanged tile therefore still reaches listeners.
    void setPosition(int x, int y);

    int characterId() const { return m_characterId; }
    QString name() const { return m_name; }
    QString className() const { return m_className; }
    int worldId() const { return m_worldId; }
    int x() const { return m_x; }
    int y() const { return m_y; }
    int level() const { return m_level; }
    int experience() const { return m_experience; }
    int hitpoints() const { return m_hitpoints; }
    int manapoints() const { return m_manapoints; }
    int meleeFightingSkill() const { return m_meleeFightingSkill; }
    int rangedFightingSkill() const { return m_rangedFightingSkill; }
    int magicLevel() const { return m_magicLevel; }
    int capacity() const { return m_capacity; }
    int baseSpeed() const { return m_baseSpeed; }

signals:
    void characterIdChanged();
    void nameChanged();
    void classNameChanged();
    void worldIdChanged();
    void xChanged();
    void yChanged();
    void levelChanged();
    void experienceChanged();
    void hitpointsChanged();
    void manapointsChanged();
    void meleeFightingSkillChanged();
    void rangedFightingSkillChanged();
    void magicLevelChanged();
    void capacityChanged();
    void baseSpeedChanged();
    // Every position the server reports, also one that changes nothing: a
    // refused step is answered with the position the character kept.
    void positionReported(int x, int y);

private:
    // Stays 0 until the first setFromServer, like every other int field except m_baseSpeed.
    int m_characterId = 0;
    QString m_name;
    QString m_className;
    int m_worldId = 0;
    int m_x = 0;
    int m_y = 0;
    int m_level = 0;
    int m_experience = 0;
    int m_hitpoints = 0;
    int m_manapoints = 0;
    int m_meleeFightingSkill = 0;
    int m_rangedFightingSkill = 0;
    int m_magicLevel = 0;
    int m_capacity = 0;
    // Starts at the default, so a read before the first snapshot gives a usable speed rather than
    // 0.
    int m_baseSpeed = kDefaultBaseSpeed;
};
