#pragma once

#include "accesstokens.h"
#include "accountstore.h"
#include "chatlog.h"
#include "delayline.h"
#include "worldmap.h"

#include "config/gamedefaults.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

class GameServer;
class WebBackend;
class World;

struct DevWorldOptions {
    QString stateDir;
    QString dataDir;
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 httpPort = 8000;
    quint16 gamePort = GameDefaults::kGamePort;
    std::chrono::seconds tokenLifetime = AccessTokens::kDefaultLifetime;
    int loginTimeoutMs = 10000;
    int stepDurationMs = GameDefaults::kStepDurationMs;
    bool npcs = true;
    // Every step a client asks for, and the answer, in the log.
    bool logSteps = false;
    // Where each logged-in game connection is recorded, a file each; empty
    // records nothing.
    QString recordDirectory;
    LinkDelayOptions linkDelay;
};

// The whole local world: state directory, map, web backend and game server,
// wired together and started with one call.
class DevWorld : public QObject {
    Q_OBJECT

public:
    static constexpr auto kPositionsFile = "positions.json";

    explicit DevWorld(QObject *parent = nullptr);
    ~DevWorld() override;

    bool start(const DevWorldOptions &options, QString *error);
    quint16 httpPort() const { return m_httpPort; }
    quint16 gamePort() const { return m_gamePort; }
    // Writes the characters' positions now (also done shortly after moves).
    void savePositions();

private:
    bool prepareStateDir(QString *error);
    void loadPositions();

    DevWorldOptions m_options;
    AccountStore m_accounts;
    std::unique_ptr<AccessTokens> m_tokens;
    WorldMap m_map;
    ChatLog m_chat;
    World *m_world = nullptr;
    WebBackend *m_web = nullptr;
    GameServer *m_game = nullptr;
    QTimer m_saveTimer;
    quint16 m_httpPort = 0;
    quint16 m_gamePort = 0;
};
