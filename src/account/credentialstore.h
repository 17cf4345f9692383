#pragma once

#include <QObject>
#include <QString>

class SecretStore;

// The remembered credentials: the choice and the e-mail in the settings
// store (group "tavra"), the password in the platform's secret store keyed
// by the e-mail. Reading the password is asynchronous; it arrives with
// savedCredentialsChanged.
class CredentialStore : public QObject {
    Q_OBJECT

public:
    explicit CredentialStore(QObject *parent = nullptr);

    bool saveCredentials() const { return m_saveCredentials; }
    QString savedEmail() const { return m_savedEmail; }
    QString savedPassword() const { return m_savedPassword; }

    // Reads what an earlier run remembered; moves a plain-text password of
    // older builds into the secret store.
    void load();
    void setSaveCredentials(bool on);
    // Remembers the pair a successful login used.
    void remember(const QString &email, const QString &password);

signals:
    void saveCredentialsChanged();
    void savedCredentialsChanged();

private:
    void onSecretStoreFailed(const QString &errorText);

    SecretStore *m_secretStore = nullptr;
    bool m_saveCredentials = false;
    QString m_savedEmail;
    QString m_savedPassword;
    // Bumped by every write, so a slow read cannot bring back an older password.
    int m_generation = 0;
    bool m_warned = false;
};
