#pragma once

// A logged-in backend with a web backend and a game server on loopback, and a
// record of the session's signals, for the tests of the game session.

#include "backend/clientbackend.h"
#include "session/gamesession.h"

#include "gamemessages.h"
#include "httptestserver.h"
#include "logcapture.h"
#include "tlstestserver.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace gm = gamemessages;

namespace sessionfixture {

const QString kLoopback = QStringLiteral("127.0.0.1");
const QString kToken = QStringLiteral("tok-5f2a9c");
const QByteArray kInbox
    = R"([{"channel":"global","sender_name":"Bram","text":"welcome","timestamp":"2024-03-02T14:05:09Z"}])";

// The session signals of the backend in emission order, each with the state
// a QML handler would have seen.
class SessionLog : public QObject {
public:
    struct Event {
        QByteArray signal;
        bool connecting = false;
        QString gameError;
        QString argument;
        int characterId = 0;
    };

    explicit SessionLog(ClientBackend *backend)
        : m_backend(backend)
    {
        connect(backend, &ClientBackend::connectingToGameChanged, this,
            [this] { record("connectingToGameChanged"); });
        connect(backend, &ClientBackend::gameErrorChanged, this,
            [this] { record("gameErrorChanged"); });
        connect(backend, &ClientBackend::gameConnected, this, [this] { record("gameConnected"); });
        connect(backend, &ClientBackend::gameConnectionFailed, this,
            [this](const QString &text) { record("gameConnectionFailed", text); });
        connect(backend, &ClientBackend::stepDurationMsChanged, this,
            [this] { record("stepDurationMsChanged"); });
    }

    QList<Event> events;

    QList<QByteArray> names() const
    {
        QList<QByteArray> result;
        for (const Event &event : events)
            result.append(event.signal);
        return result;
    }

private:
    void record(const QByteArray &signal, const QString &argument = {})
    {
        events.append({ signal, m_backend->connectingToGame(), m_backend->gameError(), argument,
            m_backend->gameCharacter()->characterId() });
    }

    ClientBackend *m_backend;
};

// A logged-in backend with a web backend and a game server on loopback.
class Session {
public:
    HttpTestServer http;
    TlsTestServer game;
    QTemporaryDir appDir;
    ClientBackend backend { appDir.path(), nullptr };
    QSignalSpy connected { &backend, &ClientBackend::gameConnected };
    QSignalSpy failed { &backend, &ClientBackend::gameConnectionFailed };

    // Development mode: the game server's certificate is self-signed.
    bool logIn(const TestCertificate &certificate, bool development = true)
    {
        if (!http.listen() || !game.start(certificate))
            return false;
        http.setResponse(
            "/api/auth/login", 200, "OK", R"({"access_token":")" + kToken.toUtf8() + R"("})");
        http.setResponse("/api/characters", 200, "OK",
            R"([{"id":7,"name":"Ayla","world_id":2},{"id":8,"name":"Bo","world_id":2}])");
        http.setResponse("/api/chat/inbox", 200, "OK", kInbox);
        backend.setDevelopmentMode(development);
        backend.setBackendUrl(http.baseUrl());
        backend.setGameHost(kLoopback);
        backend.setGamePort(game.port());
        QSignalSpy loggedIn(&backend, &ClientBackend::loginSucceeded);
        backend.login(QStringLiteral("ayla@example.org"), QStringLiteral("secret"));
        return loggedIn.wait() && backend.accessToken() == kToken;
    }

    // Waits for the login frame of the newest game connection.
    bool waitForLogin(int characterId)
    {
        return QTest::qWaitFor([&] {
            const QList<QByteArray> frames = game.receivedFrames();
            if (frames.isEmpty())
                return false;
            tavra::ClientMessage message;
            return message.ParseFromArray(frames.first().constData(), int(frames.first().size()))
                && message.has_login() && message.login().character_id() == characterId
                && message.login().token() == kToken.toStdString();
        });
    }

    // Selects a character and waits until its login frame has arrived.
    bool startConnecting(int characterId = 7)
    {
        backend.selectCharacter(characterId);
        return waitForLogin(characterId);
    }

    // Selects a character and lets the server accept it.
    bool enterGame(int characterId = 7)
    {
        const int before = int(connected.count());
        if (!startConnecting(characterId))
            return false;
        gm::Character character;
        character.characterId = characterId;
        game.sendFrame(gm::character(character));
        return QTest::qWaitFor([&] { return connected.count() == before + 1; });
    }

    // The single-shot timer that bounds a connection attempt.
    QTimer *connectTimer() const
    {
        QTimer *found = nullptr;
        const auto timers
            = backend.session()->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
        for (QTimer *timer : timers) {
            if (timer->isSingleShot()) {
                if (found)
                    return nullptr;
                found = timer;
            }
        }
        return found;
    }
};

inline QStringList sessionWarnings(const LogCapture &log)
{
    return log.texts(QtWarningMsg).filter(QStringLiteral("ClientBackend:"));
}

} // namespace sessionfixture
