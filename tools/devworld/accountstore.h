#pragma once

#include "passwordhash.h"

#include <QList>
#include <QString>

// One playable character as the accounts file holds it.
struct CharacterRecord {
    int id = 0;
    QString name;
    QString className;
    int worldId = 1;
    int level = 1;
    int experience = 0;
    int hitpoints = 100;
    int manapoints = 50;
    int meleeFightingSkill = 10;
    int rangedFightingSkill = 10;
    int magicLevel = 0;
    int capacity = 400;
    int baseSpeed = 220;
};

struct Account {
    int id = 0;
    QString email;
    PasswordHash password;
    QList<CharacterRecord> characters;
};

// The accounts and their characters, kept in a JSON file in the state
// directory. The file is made with the demo accounts when it does not exist;
// an existing file that does not read cleanly is never overwritten.
class AccountStore {
public:
    static constexpr auto kFileName = "accounts.json";
    static constexpr auto kDemoEmail = "demo@tavra.test";
    static constexpr auto kDemoPassword = "tavra-demo";
    static constexpr auto kGuestEmail = "guest@tavra.test";
    static constexpr auto kGuestPassword = "tavra-guest";

    bool open(const QString &path, QString *error);

    // The account whose e-mail and password match, or nullptr. Takes the same
    // time whether or not the e-mail exists.
    const Account *authenticate(const QString &email, const QString &password);

    const Account *account(int accountId) const;
    const CharacterRecord *character(int characterId) const;
    // 0 when no account holds the character.
    int accountOfCharacter(int characterId) const;
    const QList<Account> &accounts() const { return m_accounts; }

private:
    static QList<Account> demoAccounts();
    bool load(const QByteArray &bytes, QString *error);
    bool save(QString *error) const;

    QString m_path;
    QList<Account> m_accounts;
    PasswordHash m_decoy;
};
