/*
 * Keeps a remembered login in two places: the choice and the e-mail in QSettings, and the password
 * in a SecretStore keyed by the e-mail. load() reads the settings and moves a legacy plain-text
 * password into the secret store; otherwise it asks the store for the password and applies the
 * answer later. setSaveCredentials(false) wipes both places, and remember() writes both. Every
 * write bumps m_generation, so the answer to a read that started before it is ignored. Secret
 * store failures are logged only once.
 */
#include "credentialstore.h"

#include "secretstore.h"

#include <QDebug>
#include <QSettings>

#include <memory>

namespace {

const QString kSettingsGroup = QStringLiteral("tavra");
const QString kSaveCredentialsKey = QStringLiteral("saveCredentials");
const QString kSavedEmailKey = QStringLiteral("savedEmail");
// Older builds kept the password here in plain text; it is only ever removed.
const QString kLegacyPasswordKey = QStringLiteral("savedPassword");

} // namespace

CredentialStore::CredentialStore(QObject *parent)
    : QObject(parent)
    , m_secretStore(new SecretStore(this))
{
    connect(m_secretStore, &SecretStore::failed, this, &CredentialStore::onSecretStoreFailed);
}

void CredentialStore::load()
{
    QSettings settings;
    settings.beginGroup(kSettingsGroup);
    m_saveCredentials = settings.value(kSaveCredentialsKey, false).toBool();
    m_savedEmail = settings.value(kSavedEmailKey).toString();
    // Presence is checked apart from the value, so a stored empty password still counts as legacy
    // and is removed from the file.
    const bool hasLegacyPassword = settings.contains(kLegacyPasswordKey);
    const QString legacyPassword = settings.value(kLegacyPasswordKey).toString();
    if (hasLegacyPassword)
        settings.remove(kLegacyPasswordKey);
    settings.endGroup();

    if (m_savedEmail.isEmpty())
        return;
    if (hasLegacyPassword) {
        // Moved out of the plain-text file; still usable for this session.
        m_savedPassword = legacyPassword;
        // Any password read started by an earlier load() call now finds a different generation and
        // drops its answer.
        ++m_generation;
        // An empty legacy password is removed from the settings but never written to the secret
        // store.
        if (!legacyPassword.isEmpty())
            m_secretStore->writePassword(m_savedEmail, legacyPassword);
        return;
    }

    const int generation = m_generation;
    // The connection is shared with the lambda so it can disconnect itself; only the first
    // passwordRead is handled, whatever its key.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_secretStore, &SecretStore::passwordRead, this,
        [this, generation, connection](const QString &key, const QString &password) {
            QObject::disconnect(*connection);
            // An answer is dropped if a write happened since, if it is for another e-mail, or if
            // it is empty; an unchanged password is also dropped, which avoids a needless signal.
            if (generation != m_generation || key != m_savedEmail || password.isEmpty()
                || password == m_savedPassword)
                return;
            m_savedPassword = password;
            emit savedCredentialsChanged();
        });
    m_secretStore->readPassword(m_savedEmail);
}

void CredentialStore::setSaveCredentials(bool on)
{
    // Setting the current value again changes nothing and emits nothing.
    if (on == m_saveCredentials)
        return;
    m_saveCredentials = on;
    if (!on) {
        QSettings settings;
        settings.beginGroup(kSettingsGroup);
        // The e-mail is taken from the settings file, so the secret removed is the one stored
        // under the e-mail on disk.
        const QString storedEmail = settings.value(kSavedEmailKey).toString();
        settings.remove(kSavedEmailKey);
        settings.remove(kLegacyPasswordKey);
        settings.setValue(kSaveCredentialsKey, false);
        settings.endGroup();
        // Bumped so that a read still pending cannot restore the password just removed.
        ++m_generation;
        if (!storedEmail.isEmpty())
            m_secretStore->removePassword(storedEmail);
    }
    emit saveCredentialsChanged();
}

void CredentialStore::remember(const QString &email, const QString &password)
{
    m_savedEmail = email;
    m_savedPassword = password;

    QSettings settings;
    settings.beginGroup(kSettingsGroup);
    // Read before the overwrite, so the old address's secret can be removed when it differs: a@x
    // followed by b@x removes a@x's secret and writes b@x's, while the same address is simply
    // overwritten.
    const QString previousEmail = settings.value(kSavedEmailKey).toString();
    settings.setValue(kSaveCredentialsKey, true);
    settings.setValue(kSavedEmailKey, m_savedEmail);
    settings.remove(kLegacyPasswordKey);
    settings.endGroup();

    ++m_generation;
    if (!previousEmail.isEmpty() && previousEmail != m_savedEmail)
        m_secretStore->removePassword(previousEmail);
    m_secretStore->writePassword(m_savedEmail, m_savedPassword);
    emit savedCredentialsChanged();
}

void CredentialStore::onSecretStoreFailed(const QString &errorText)
{
    // Only the first failure is logged for the object's lifetime.
    if (m_warned)
        return;
    m_warned = true;
    qWarning() << "ClientBackend: secret store unavailable, the password is not remembered:"
               << errorText;
}
