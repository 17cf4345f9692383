#pragma once

#include "webclient.h"

#include <QObject>
#include <QString>

class CharacterListModel;
class ClientConfig;
class CredentialStore;
class QNetworkAccessManager;

// Logs the player in to the web backend, keeps the bearer token, remembers
// the credentials when asked, and fills the character list.
class AccountService : public QObject {
    Q_OBJECT

public:
    AccountService(const ClientConfig *config, CredentialStore *credentials,
        CharacterListModel *characters, QNetworkAccessManager *network, QObject *parent = nullptr);

    bool loginInProgress() const { return m_loginInProgress; }
    QString loginError() const { return m_loginError; }
    QString accessToken() const { return m_accessToken; }

    // Starts a login unless one is in flight.
    void login(const QString &email, const QString &password);
    void clearLoginError();

    // The reply handlers; a null reply is a finished signal from something
    // that is not a network reply.
    void onLoginFinished(const WebReply *reply);
    void onCharactersFinished(const WebReply *reply);

signals:
    void loginInProgressChanged();
    void loginErrorChanged();
    void loginSucceeded();
    void loginFailed(const QString &message);

private:
    void fail(const QString &message);

    const ClientConfig *m_config;
    CredentialStore *m_credentials;
    CharacterListModel *m_characters;
    WebClient m_web;

    QString m_pendingEmail;
    QString m_pendingPassword;
    QString m_accessToken;
    bool m_loginInProgress = false;
    QString m_loginError;
};
