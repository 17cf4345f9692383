#pragma once

#include "httptestserver.h"
#include "testcertificate.h"
#include "tlstestserver.h"

#include <QObject>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

#include "backend/clientbackend.h"
class MessageDecoder;
class QQmlEngine;

// What the game page tests need around a real ClientBackend: a loopback web
// backend and game server, a small sprite bundle, and shortcuts that feed the
// models directly where no traffic is involved. Published to QML as `harness`.
class QuickHarness : public QObject {
    Q_OBJECT
    Q_PROPERTY(ClientBackend *backend READ backend NOTIFY backendChanged)

public:
    // The engine the backend is published to; the harness is its child.
    explicit QuickHarness(QQmlEngine *engine);
    ~QuickHarness() override;

    // Writes the bundle and the certificate, then resets; false on failure.
    bool setUp();
    // A fresh backend and fresh peers, published to the engine as the
    // application does: nothing one test did reaches the next. False when a
    // peer failed to start.
    Q_INVOKABLE bool reset();
    ClientBackend *backend() const { return m_backend.get(); }

    Q_INVOKABLE void setDevelopmentMode(bool on);
    // Logs in; the character list holds the given objects ({id, name, world_id}).
    Q_INVOKABLE bool login(const QVariantList &characters);
    // Waits until the client has connected and sent its login frame.
    Q_INVOKABLE bool waitForGameLogin();
    Q_INVOKABLE void sendCharacter(const QVariantMap &character);
    // Login, selection and character data: the page can then be shown in play.
    Q_INVOKABLE bool startSession(const QVariantMap &character);

    Q_INVOKABLE void sendChunk(
        int originX, int originY, int width, int height, const QVariantList &cells);
    Q_INVOKABLE void sendPosition(int x, int y, int stepDurationMs);
    Q_INVOKABLE void sendOtherPlayers(const QVariantList &players);
    Q_INVOKABLE void sendChat(const QString &channel, const QString &sender, const QString &text,
        const QString &timestamp);
    // Frames sent between these go out in one write, as a server writes a
    // step's answer and the chunk that follows it: the client reads them
    // together.
    Q_INVOKABLE void holdFrames();
    Q_INVOKABLE void releaseFrames();
    // Moves the client sent since the session started, as {dx, dy} objects.
    Q_INVOKABLE QVariantList moves() const;
    Q_INVOKABLE void clearMoves();

    // Direct model feeds, for layout tests that need no traffic. A chunk goes
    // through the game link's decoder, with no socket.
    Q_INVOKABLE void applyChunk(
        int originX, int originY, int width, int height, const QVariantList &cells);
    Q_INVOKABLE void applyCharacter(const QVariantMap &character);
    Q_INVOKABLE void applyPosition(int x, int y);
    Q_INVOKABLE void applyOtherPlayers(const QVariantList &players);
    Q_INVOKABLE void appendChat(const QString &channel, const QString &sender, const QString &text);

    // Many lines from "Bob" at once: "<prefix> <n>".
    Q_INVOKABLE void fillChat(int count, const QString &prefix);
    // Chat lines that wait for the frame's end to become rows.
    Q_INVOKABLE int chatWaiting() const;

    Q_INVOKABLE void setInbox(const QString &json);
    // How the web backend answers chat sends from now on.
    Q_INVOKABLE void setChatSendStatus(int status);
    // Chat sends are read, then their connection closed with no answer.
    Q_INVOKABLE void cutChatSends(bool cut);
    Q_INVOKABLE int requestCount(const QString &path) const;
    // Bodies of the chat lines the client posted, parsed.
    Q_INVOKABLE QVariantList chatSends() const;

    Q_INVOKABLE QString dataDir() const;

    // The game server's side of the link's life.
    Q_INVOKABLE void closeGameLink();
    Q_INVOKABLE void sendGameError(const QString &text);
    Q_INVOKABLE int openGameConnections() const;
    Q_INVOKABLE void setReconnectDelaysMs(int firstMs, int longestMs);
    // The session's waits run on a clock the test moves by hand.
    Q_INVOKABLE void freezeSessionClock();
    Q_INVOKABLE void advanceSessionClock(int ms);

    // Key events as the window system sends them for a held key, which the
    // QML test API cannot produce.
    Q_INVOKABLE void sendKey(QObject *item, int key, bool press, bool autoRepeat);

signals:
    void backendChanged();

private:
    bool writeBundle();
    void sendGameFrame(const QByteArray &payload);

    QQmlEngine *m_engine;
    QTemporaryDir m_dir;
    TestCertificate m_certificate;
    std::unique_ptr<HttpTestServer> m_http;
    std::unique_ptr<TlsTestServer> m_game;
    std::unique_ptr<ClientBackend> m_backend;
    std::unique_ptr<MessageDecoder> m_chunkDecoder;
    int m_connectionsSeen = 0;
    bool m_holdingFrames = false;
    QByteArray m_heldFrames;
};
