#include "accountservice.h"

#include "config/clientconfig.h"
#include "config/showntext.h"
#include "credentialstore.h"
#include "models/characterlistmodel.h"
#include "webapi.h"

#include <QCoreApplication>
#include <QDebug>

AccountService::AccountService(const ClientConfig *config, CredentialStore *credentials,
    CharacterListModel *characters, QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_credentials(credentials)
    , m_characters(characters)
    , m_web(network)
{
}

void AccountService::login(const QString &email, const QString &password)
{
    if (m_loginInProgress)
        return;
    if (!m_loginError.isEmpty()) {
        m_loginError.clear();
        emit loginErrorChanged();
    }
    m_pendingEmail = email.trimmed();
    m_pendingPassword = password;
    m_loginInProgress = true;
    emit loginInProgressChanged();

    m_web.post(WebApi::loginRequest(m_config->backendUrl()),
        WebApi::loginBody(m_pendingEmail, password), this,
        [this](const WebReply &reply) { onLoginFinished(&reply); });
}

void AccountService::clearLoginError()
{
    if (m_loginError.isEmpty())
        return;
    m_loginError.clear();
    emit loginErrorChanged();
}

void AccountService::fail(const QString &message)
{
    // The page gets a few lines; the log gets all of it, for the one who has
    // to find out what the backend said. A backend that echoes the password
    // or the token back must not put it there.
    QString logged = message;
    for (const QString &secret : { m_pendingPassword, m_accessToken }) {
        if (!secret.isEmpty())
            logged.replace(secret, QStringLiteral("***"));
    }
    qWarning() << "ClientBackend: login failed:" << logged;

    m_loginError = shownText(message);
    emit loginErrorChanged();
    emit loginFailed(m_loginError);
}

void AccountService::onLoginFinished(const WebReply *reply)
{
    m_loginInProgress = false;
    emit loginInProgressChanged();
    if (!reply)
        return;

    if (!reply->refusal.isEmpty()) {
        fail(reply->refusal);
        return;
    }
    if (!reply->ok()) {
        fail(WebApi::loginFailureText(
            reply->httpStatus, reply->reasonPhrase, reply->body, reply->errorString));
        return;
    }

    const WebApi::LoginReply parsed = WebApi::parseLoginReply(reply->body);
    if (parsed.token)
        m_accessToken = *parsed.token;
    if (!parsed.error.isEmpty()) {
        fail(parsed.error);
        return;
    }

    // The box as it stands now decides, not as it stood when the login went
    // out: a player who unticks it while waiting has said no.
    if (m_credentials->saveCredentials())
        m_credentials->remember(m_pendingEmail, m_pendingPassword);

    m_web.get(WebApi::charactersRequest(m_config->backendUrl(), m_accessToken), this,
        [this](const WebReply &reply) { onCharactersFinished(&reply); });
}

void AccountService::onCharactersFinished(const WebReply *reply)
{
    if (!reply)
        return;

    if (!reply->ok()) {
        fail(QCoreApplication::translate("ClientBackend", "Failed to load characters: %1")
                 .arg(reply->failure()));
        return;
    }
    const auto list = WebApi::parseCharacters(reply->body);
    if (!list) {
        fail(QCoreApplication::translate("ClientBackend", "Invalid characters response"));
        return;
    }
    m_characters->setCharacters(*list);
    emit loginSucceeded();
}
