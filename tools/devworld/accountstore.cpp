/*
 * Keeps the accounts and their characters in memory and mirrors them to a JSON file. open() must
 * run first: it fixes the path that save() writes, creates the decoy hash that authenticate()
 * uses, and either seeds the file with demoAccounts() or fills the list through load(). load()
 * checks the whole file and replaces the list only when every entry passes. authenticate() may
 * rewrite the file through save() when it upgrades an old hash, and the lookups scan the list
 * linearly and return pointers into it.
 */
#include "accountstore.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

namespace {

// Four MiB cap, so open() refuses a larger file before reading it into memory.
constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

// Uses the same keys that characterFromJson reads, so a record written by save() loads back with
// the same values.
QJsonObject characterToJson(const CharacterRecord &c)
{
    return { { QStringLiteral("id"), c.id }, { QStringLiteral("name"), c.name },
        { QStringLiteral("class_name"), c.className }, { QStringLiteral("world_id"), c.worldId },
        { QStringLiteral("level"), c.level }, { QStringLiteral("experience"), c.experience },
        { QStringLiteral("hitpoints"), c.hitpoints },
        { QStringLiteral("manapoints"), c.manapoints },
        { QStringLiteral("melee_fighting_skill"), c.meleeFightingSkill },
        { QStringLiteral("ranged_fighting_skill"), c.rangedFightingSkill },
        { QStringLiteral("magic_level"), c.magicLevel }, { QStringLiteral("capacity"), c.capacity },
        { QStringLiteral("base_speed"), c.baseSpeed } };
}

// A missing or non-numeric field keeps the CharacterRecord default, except id, which falls back to
// 0 so that load() rejects it. Names are trimmed, so a blank name becomes empty and is rejected
// too.
CharacterRecord characterFromJson(const QJsonObject &o)
{
    CharacterRecord c;
    const auto number = [&o](const char *key, int fallback) {
        return o.value(QLatin1String(key)).toInt(fallback);
    };
    c.id = number("id", 0);
    c.name = o.value(QStringLiteral("name")).toString().trimmed();
    c.className = o.value(QStringLiteral("class_name")).toString().trimmed();
    c.worldId = number("world_id", c.worldId);
    c.level = number("level", c.level);
    c.experience = number("experience", c.experience);
    c.hitpoints = number("hitpoints", c.hitpoints);
    c.manapoints = number("manapoints", c.manapoints);
    c.meleeFightingSkill = number("melee_fighting_skill", c.meleeFightingSkill);
    c.rangedFightingSkill = number("ranged_fighting_skill", c.rangedFightingSkill);
    c.magicLevel = number("magic_level", c.magicLevel);
    c.capacity = number("capacity", c.capacity);
    c.baseSpeed = number("base_speed", c.baseSpeed);
    return c;
}

// worldId and baseSpeed keep their CharacterRecord defaults.
CharacterRecord makeCharacter(int id, const char *name, const char *className, int level,
    int experience, int hitpoints, int manapoints, int melee, int ranged, int magic, int capacity)
{
    CharacterRecord c;
    c.id = id;
    c.name = QString::fromLatin1(name);
    c.className = QString::fromLatin1(className);
    c.level = level;
    c.experience = experience;
    c.hitpoints = hitpoints;
    c.manapoints = manapoints;
    c.meleeFightingSkill = melee;
    c.rangedFightingSkill = ranged;
    c.magicLevel = magic;
    c.capacity = capacity;
    return c;
}

} // namespace

// Character ids 1 to 5 are unique across both accounts, as load() demands of any file, and the
// hashes are made afresh on each call.
QList<Account> AccountStore::demoAccounts()
{
    Account demo;
    demo.id = 1;
    demo.email = QString::fromLatin1(kDemoEmail);
    demo.password = PasswordHash::create(QString::fromLatin1(kDemoPassword));
    demo.characters = {
        makeCharacter(1, "Aldric", "knight", 12, 15400, 185, 60, 42, 18, 3, 470),
        makeCharacter(2, "Mirela", "mage", 10, 9800, 95, 320, 12, 14, 28, 390),
        makeCharacter(3, "Tamsin", "archer", 9, 7600, 120, 90, 16, 35, 5, 410),
        makeCharacter(4, "Vex", "rogue", 7, 4200, 110, 70, 30, 22, 4, 380),
    };

    // A second account, so two people (or two windows) can meet as strangers.
    Account guest;
    guest.id = 2;
    guest.email = QString::fromLatin1(kGuestEmail);
    guest.password = PasswordHash::create(QString::fromLatin1(kGuestPassword));
    guest.characters = { makeCharacter(5, "Brannoc", "knight", 3, 600, 90, 30, 20, 10, 1, 420) };
    return { demo, guest };
}

// Returns false with a message in *error when the file exists but cannot be opened, is over
// kMaxFileSize or fails load(). The file is then left as it is, and the account list keeps what it
// had.
bool AccountStore::open(const QString &path, QString *error)
{
    m_path = path;
    // Unknown e-mails are checked against this, so a miss costs as much as a hit.
    m_decoy = PasswordHash::create(QString());

    QFile file(path);
    // A missing file is not an error: the demo accounts become the store and are written out at
    // once, so the next start reads them back.
    if (!file.exists()) {
        m_accounts = demoAccounts();
        if (!save(error))
            return false;
        qInfo() << "AccountStore: made" << path << "with the demo accounts";
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    if (file.size() > kMaxFileSize) {
        *error = QStringLiteral("%1 is too large").arg(path);
        return false;
    }
    // load() gives only its own reason, so the path is put in front, giving for example "<path>:
    // account 3 has no unique e-mail".
    if (!load(file.readAll(), error)) {
        *error = QStringLiteral("%1: %2").arg(path, *error);
        return false;
    }
    return true;
}

// Checks accounts in file order and stops at the first bad one. Account ids must be positive and
// unique, e-mails non-empty and unique ignoring case, and the password must parse. Character ids
// must be positive and unique across all accounts, not just within one, and names must be
// non-empty. The results gather in a local list that replaces m_accounts only at the end, so a
// rejected file leaves the store untouched.
bool AccountStore::load(const QByteArray &bytes, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral("not a JSON object");
        return false;
    }
    QList<Account> accounts;
    QSet<int> accountIds;
    QSet<int> characterIds;
    QSet<QString> emails;
    const QJsonArray list = doc.object().value(QStringLiteral("accounts")).toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject object = value.toObject();
        Account account;
        account.id = object.value(QStringLiteral("id")).toInt(0);
        account.email = object.value(QStringLiteral("email")).toString().trimmed();
        if (account.id <= 0 || accountIds.contains(account.id)) {
            *error = QStringLiteral("account without a unique positive id");
            return false;
        }
        // E-mails are compared in lower case, so two that differ only in case count as duplicates,
        // in line with the case-insensitive match in authenticate().
        if (account.email.isEmpty() || emails.contains(account.email.toLower())) {
            *error = QStringLiteral("account %1 has no unique e-mail").arg(account.id);
            return false;
        }
        const auto password
            = PasswordHash::fromJson(object.value(QStringLiteral("password")).toObject());
        if (!password) {
            *error = QStringLiteral("account %1 has no usable password hash").arg(account.id);
            return false;
        }
        account.password = *password;
        // A missing or non-array "characters" value reads as an empty array, so an account with no
        // characters is accepted.
        for (const QJsonValue &entry : object.value(QStringLiteral("characters")).toArray()) {
            const CharacterRecord character = characterFromJson(entry.toObject());
            if (character.id <= 0 || characterIds.contains(character.id)
                || character.name.isEmpty()) {
                *error = QStringLiteral("account %1 has a character without a unique id or a name")
                             .arg(account.id);
                return false;
            }
            characterIds.insert(character.id);
            account.characters.append(character);
        }
        accountIds.insert(account.id);
        emails.insert(account.email.toLower());
        accounts.append(account);
    }
    m_accounts = accounts;
    return true;
}

// Serializes the whole list each time. QSaveFile writes to a temporary file and replaces the
// target only on commit(), so a failed write leaves the previous file intact.
bool AccountStore::save(QString *error) const
{
    QJsonArray list;
    for (const Account &account : m_accounts) {
        QJsonArray characters;
        for (const CharacterRecord &c : account.characters)
            characters.append(characterToJson(c));
        list.append(QJsonObject { { QStringLiteral("id"), account.id },
            { QStringLiteral("email"), account.email },
            { QStringLiteral("password"), account.password.toJson() },
            { QStringLiteral("characters"), characters } });
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(m_path, file.errorString());
        return false;
    }
    file.write(QJsonDocument(QJsonObject { { QStringLiteral("accounts"), list } }).toJson());
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(m_path, file.errorString());
        return false;
    }
    // Restricted to the owner after the commit, since the file holds the password hashes.
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

// Matches the trimmed e-mail ignoring case. Because load() keeps e-mails unique, the first match
// is the only one, so a wrong password ends the search. The returned pointer points into
// m_accounts.
const Account *AccountStore::authenticate(const QString &email, const QString &password)
{
    const QString wanted = email.trimmed();
    for (Account &account : m_accounts) {
        if (account.email.compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        if (!account.password.matches(password))
            return nullptr;
        // The in-memory hash is replaced even when save() fails; the failure is only logged and
        // the login still succeeds.
        if (account.password.iterations < PasswordHash::kIterations) {
            // Raised cost since the hash was made: store a stronger one now that
            // the clear text is at hand.
            account.password = PasswordHash::create(password);
            QString error;
            if (!save(&error))
                qWarning() << "AccountStore: could not store the stronger hash:" << error;
        }
        return &account;
    }
    // No account had this e-mail, but a hash check against the decoy still runs and its result is
    // dropped, so a miss also does a full hash comparison.
    m_decoy.matches(password);
    return nullptr;
}

const Account *AccountStore::account(int accountId) const
{
    for (const Account &account : m_accounts) {
        if (account.id == accountId)
            return &account;
    }
    return nullptr;
}

const CharacterRecord *AccountStore::character(int characterId) const
{
    for (const Account &account : m_accounts) {
        for (const CharacterRecord &c : account.characters) {
            if (c.id == characterId)
                return &c;
        }
    }
    return nullptr;
}

// load() accepts only positive account ids, so the 0 returned on a miss never names a real
// account.
int AccountStore::accountOfCharacter(int characterId) const
{
    for (const Account &account : m_accounts) {
        for (const CharacterRecord &c : account.characters) {
            if (c.id == characterId)
                return account.id;
        }
    }
    return 0;
}
