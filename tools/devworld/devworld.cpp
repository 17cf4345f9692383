/*
 * Builds and runs the local world. start() makes the owner-only state directory, opens the account
 * store, ensures a TLS identity and loads the map bundle from the data directory. It then creates
 * the World, the web backend and the game server in that order, each later one taking references
 * to earlier ones. Character positions are read from a JSON file in the state directory before
 * NPCs spawn. They are written back through a single-shot timer that each positionsChanged arms
 * only if idle, so a burst of moves yields one write two seconds after the first change. The
 * destructor flushes a pending save and deletes the servers before the world they refer to.
 */
#include "devworld.h"

#include "gameserver.h"
#include "tlsidentity.h"
#include "webbackend.h"
#include "world.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

// Further changes while the timer runs do not push it back, so positions are written at most once
// per this interval.
constexpr int kSaveDelayMs = 2000;

} // namespace

DevWorld::DevWorld(QObject *parent)
    : QObject(parent)
{
    // Single-shot: after a save, only the next position change arms it again.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &DevWorld::savePositions);
}

DevWorld::~DevWorld()
{
    // Run before m_world is deleted, since savePositions reads the world; a change still waiting
    // on the timer would otherwise be lost.
    if (m_saveTimer.isActive())
        savePositions();
    // The servers hold references to the world and the stores: they go first.
    delete m_game;
    delete m_web;
    // The world goes last because m_web and m_game hold references to it; the map, accounts,
    // tokens and chat are members and are destroyed after this body, so they outlive all three.
    delete m_world;
}

bool DevWorld::prepareStateDir(QString *error)
{
    // mkpath also succeeds when the directory already exists; the result of setPermissions is not
    // checked.
    if (!QDir().mkpath(m_options.stateDir)) {
        *error = QStringLiteral("cannot make the state directory %1").arg(m_options.stateDir);
        return false;
    }
    // It holds the password hashes and the TLS key.
    QFile::setPermissions(
        m_options.stateDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

bool DevWorld::start(const DevWorldOptions &options, QString *error)
{
    // Stored first because prepareStateDir and every later step read m_options.
    m_options = options;
    if (!prepareStateDir(error))
        return false;
    const QDir stateDir(m_options.stateDir);
    // Each failing step returns false with error passed on; objects made before the failure stay,
    // and the destructor deletes them.
    if (!m_accounts.open(stateDir.filePath(QLatin1String(AccountStore::kFileName)), error))
        return false;
    TlsIdentity identity;
    if (!TlsIdentity::ensure(m_options.stateDir, &identity, error))
        return false;
    const QString bundlePath
        = QDir(m_options.dataDir).filePath(QLatin1String(WorldMap::kBundleFileName));
    if (!m_map.loadFile(bundlePath, error))
        return false;

    // Made here rather than as a plain member because its constructor takes the lifetime, known
    // only now.
    m_tokens = std::make_unique<AccessTokens>(m_options.tokenLifetime);
    m_tokens->keepIn(stateDir.filePath(QStringLiteral("tokens")));
    m_world = new World(m_map);
    m_world->setStepDurationMs(m_options.stepDurationMs);
    // Restored before the save timer is connected, so nothing emitted while restoring arms a save,
    // and before NPCs spawn.
    loadPositions();
    // The timer is the context object, so this connection ends with the timer.
    connect(m_world, &World::positionsChanged, &m_saveTimer, [this] {
        if (!m_saveTimer.isActive())
            m_saveTimer.start();
    });
    if (m_options.npcs)
        m_world->spawnNpcs();

    m_web = new WebBackend(m_accounts, *m_tokens, *m_world, m_chat);
    m_httpPort = m_web->listen(m_options.address, m_options.httpPort);
    // listen returns the bound port and 0 on failure, so a requested port 0 comes back as the
    // system's choice.
    if (m_httpPort == 0) {
        *error = QStringLiteral("cannot listen for the web backend on %1 port %2")
                     .arg(m_options.address.toString())
                     .arg(m_options.httpPort);
        return false;
    }

    m_game = new GameServer(*m_world, m_accounts, *m_tokens, m_chat);
    m_game->setTlsIdentity(identity.certificate, identity.key);
    m_game->setLoginTimeoutMs(m_options.loginTimeoutMs);
    m_game->setLogSteps(m_options.logSteps);
    m_game->setRecordDirectory(m_options.recordDirectory);
    m_game->setLinkDelay(m_options.linkDelay);
    if (!m_game->listen(m_options.address, m_options.gamePort)) {
        *error = QStringLiteral("cannot listen for the game server on %1 port %2: %3")
                     .arg(m_options.address.toString())
                     .arg(m_options.gamePort)
                     .arg(m_game->errorString());
        return false;
    }
    // Read back from the server so a requested port 0 reports the port actually bound.
    m_gamePort = m_game->serverPort();
    return true;
}

void DevWorld::loadPositions()
{
    QFile file(QDir(m_options.stateDir).filePath(QLatin1String(kPositionsFile)));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // A missing file just restores nothing; unparsable JSON gives an empty object, with the same
    // result.
    const QJsonObject positions = QJsonDocument::fromJson(file.readAll()).object();
    QHash<int, QPoint> restored;
    for (auto it = positions.constBegin(); it != positions.constEnd(); ++it) {
        bool ok = false;
        // Keys are character ids as decimal text, values [x, y]: "17": [3, -4] puts character 17
        // at (3, -4), while a key "0" or "abc" or a three-element array is skipped.
        const int id = it.key().toInt(&ok);
        const QJsonArray xy = it.value().toArray();
        if (ok && id > 0 && xy.size() == 2 && xy.at(0).isDouble() && xy.at(1).isDouble())
            restored.insert(id, QPoint(xy.at(0).toInt(), xy.at(1).toInt()));
    }
    m_world->restorePositions(restored);
}

void DevWorld::savePositions()
{
    // Stopped first, so a direct call at quit also cancels the timed one.
    m_saveTimer.stop();
    // start() may have failed before the world was made.
    if (!m_world)
        return;
    QJsonObject positions;
    const QHash<int, QPoint> stored = m_world->storedPositions();
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
        positions.insert(QString::number(it.key()), QJsonArray { it.value().x(), it.value().y() });
    // QSaveFile writes a temporary file and replaces the old one only on commit, so an interrupted
    // write leaves the previous positions intact.
    QSaveFile file(QDir(m_options.stateDir).filePath(QLatin1String(kPositionsFile)));
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "DevWorld: cannot save positions:" << file.errorString();
        return;
    }
    file.write(QJsonDocument(positions).toJson(QJsonDocument::Compact));
    if (!file.commit())
        qWarning() << "DevWorld: cannot save positions:" << file.errorString();
}
