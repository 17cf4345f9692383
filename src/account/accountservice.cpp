#include "accountservice.h"

#include "config/clientconfig.h"
#include "config/showntext.h"
#include "credentialstore.h"
#include "models/characterlistmodel.h"
#include "replyguard.h"
#include "webapi.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>

AccountService::AccountService(const ClientConfig *config, CredentialStore *credentials,
    CharacterListModel *characters, QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_credentials(credentials)
    , m_characters(characters)
    , m_network(network)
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

    QNetworkReply *reply = m_network->post(
        WebApi::loginRequest(m_config->backendUrl()), WebApi::loginBody(m_pendingEmail, password));
    ReplyGuard::watch(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onLoginFinished(reply); });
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

void AccountService::onLoginFinished(QNetworkReply *reply)
{
    m_loginInProgress = false;
    emit loginInProgressChanged();
    if (!reply)
        return;
    reply->deleteLater();

    if (const QString refusal = ReplyGuard::refusal(reply); !refusal.isEmpty()) {
        fail(refusal);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        const QByteArray body = ReplyGuard::body(reply);
        fail(WebApi::loginFailureText(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute),
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), body,
            reply->errorString()));
        return;
    }

    const WebApi::LoginReply parsed = WebApi::parseLoginReply(ReplyGuard::body(reply));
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

    QNetworkReply *characters
        = m_network->get(WebApi::charactersRequest(m_config->backendUrl(), m_accessToken));
    ReplyGuard::watch(characters);
    connect(characters, &QNetworkReply::finished, this,
        [this, characters] { onCharactersFinished(characters); });
}

void AccountService::onCharactersFinished(QNetworkReply *reply)
{
    if (!reply)
        return;
    reply->deleteLater();

    if (const QString refusal = ReplyGuard::refusal(reply); !refusal.isEmpty()) {
        fail(QCoreApplication::translate("ClientBackend", "Failed to load characters: %1")
                 .arg(refusal));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(QCoreApplication::translate("ClientBackend", "Failed to load characters: %1")
                 .arg(reply->errorString()));
        return;
    }
    const auto list = WebApi::parseCharacters(ReplyGuard::body(reply));
    if (!list) {
        fail(QCoreApplication::translate("ClientBackend", "Invalid characters response"));
        return;
    }
    m_characters->setCharacters(*list);
    emit loginSucceeded();
}
