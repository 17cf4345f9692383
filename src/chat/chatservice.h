#pragma once

#include "account/webclient.h"
#include "chat/chatreconciler.h"

#include <QObject>
#include <QString>

class AccountService;
class ChatMessageModel;
class ClientConfig;
class GameCharacterData;
class QNetworkAccessManager;
class SessionRecorder;

// Chat lines from three roads into the one chat model: the web backend's
// inbox, live lines the game server pushes, and the player's own lines,
// which are echoed at once and posted to the web backend. Each line shows
// once however many roads bring it (ChatReconciler); a line the backend did
// not take stays, marked failed, until the player retries it.
class ChatService : public QObject {
    Q_OBJECT

public:
    ChatService(const ClientConfig *config, const AccountService *account,
        const GameCharacterData *character, ChatMessageModel *messages,
        QNetworkAccessManager *network, QObject *parent = nullptr);

    void fetchInbox();
    void send(const QString &channel, const QString &text);
    // Posts a failed line of the player's again, with the same body; false
    // when the row is not such a line.
    bool retry(int row);
    void receiveLive(const QString &channel, const QString &senderName, const QString &text,
        const QString &timestamp);

    // The reply handlers; a null reply is a finished signal from something
    // that is not a network reply.
    void onInboxFinished(const WebReply *reply);
    void onSendFinished(quint64 echoId, const WebReply *reply);

    ChatReconciler &reconciler() { return m_reconciler; }
    // The player's lines go into the game session's recording as they are sent.
    void setRecorder(SessionRecorder *recorder) { m_recorder = recorder; }

private:
    void post(quint64 echoId, const QByteArray &body);

    const ClientConfig *m_config;
    const AccountService *m_account;
    const GameCharacterData *m_character;
    ChatMessageModel *m_messages;
    WebClient m_web;
    ChatReconciler m_reconciler;
    SessionRecorder *m_recorder = nullptr;
};
