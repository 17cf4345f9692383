// The real client backend against the local world, as a player uses it: log
// in, list the characters, enter with one, walk (one step per step duration,
// as a held key does), bump into a wall, chat, and meet another player.

#include "backend/clientbackend.h"
#include "demomap.h"
#include "devworldprocess.h"
#include "net/gameconnection.h"
#include "portholder.h"
#include "session/gamesession.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

constexpr int kWaitMs = 20000;

// One player: a backend in development mode pointed at the world, with every
// list model under a model tester.
class Player {
public:
    explicit Player(const DevWorldProcess &world)
    {
        backend.setDevelopmentMode(true);
        backend.setBackendUrl(world.backendUrl());
        backend.setGameHost(QStringLiteral("127.0.0.1"));
        backend.setGamePort(world.gamePort());
    }

    bool logIn(const QString &email = QLatin1String(DevWorldProcess::kDemoEmail),
        const QString &password = QLatin1String(DevWorldProcess::kDemoPassword))
    {
        QSignalSpy succeeded(&backend, &ClientBackend::loginSucceeded);
        backend.login(email, password);
        return succeeded.wait(kWaitMs);
    }

    // Selects the character and waits for it and its first map chunk.
    bool enter(int characterId)
    {
        QSignalSpy connected(&backend, &ClientBackend::gameConnected);
        backend.selectCharacter(characterId);
        return connected.wait(kWaitMs)
            && QTest::qWaitFor([&] { return backend.mapChunk()->chunkWidth() > 0; }, kWaitMs);
    }

    QPoint position() const
    {
        return { backend.gameCharacter()->x(), backend.gameCharacter()->y() };
    }
    QPoint origin() const
    {
        return { backend.mapChunk()->originX(), backend.mapChunk()->originY() };
    }

    // Holds a direction until the character has gone `steps` cells: a move
    // every step duration, the first one interval after the key goes down,
    // as the game page does. The server's pacing rule has its own test; here
    // a tick that a busy machine delays may cost a step, so the key is held
    // a little longer then.
    bool hold(QPoint direction, int steps)
    {
        const QPoint target = position() + direction * steps;
        QTimer repeat;
        repeat.setInterval(backend.stepDurationMs());
        int sent = 0;
        QObject::connect(&repeat, &QTimer::timeout, &backend, [&] {
            if (position() == target || sent == steps + 5)
                return repeat.stop();
            ++sent;
            backend.move(direction.x(), direction.y());
        });
        repeat.start();
        return QTest::qWaitFor([&] { return position() == target; }, kWaitMs);
    }

    // The others in view, by character id.
    QHash<int, QPoint> others() const
    {
        const OtherPlayersModel *model = backend.otherPlayers();
        QHash<int, QPoint> players;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row);
            players.insert(model->data(index, OtherPlayersModel::CharacterIdRole).toInt(),
                QPoint(model->data(index, OtherPlayersModel::XRole).toInt(),
                    model->data(index, OtherPlayersModel::YRole).toInt()));
        }
        return players;
    }

    struct ChatRow {
        QString channel;
        QString sender;
        QString text;
    };
    QList<ChatRow> chatRows() const
    {
        const ChatMessageModel *model = backend.chatMessages();
        QList<ChatRow> rows;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row);
            rows.append({ model->data(index, ChatMessageModel::ChannelRole).toString(),
                model->data(index, ChatMessageModel::SenderNameRole).toString(),
                model->data(index, ChatMessageModel::TextRole).toString() });
        }
        return rows;
    }
    int chatRowsWithText(const QString &text) const
    {
        const QList<ChatRow> rows = chatRows();
        return int(std::count_if(
            rows.begin(), rows.end(), [&](const ChatRow &row) { return row.text == text; }));
    }

    QTemporaryDir appDir;
    ClientBackend backend { appDir.path(), nullptr };

private:
    QAbstractItemModelTester m_charactersTester { backend.characters() };
    QAbstractItemModelTester m_mapTester { backend.mapChunk() };
    QAbstractItemModelTester m_othersTester { backend.otherPlayers() };
    QAbstractItemModelTester m_chatTester { backend.chatMessages() };
};

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void loginListsTheCharacters();
    void wrongPasswordIsRefused();
    void walkingAndWalls();
    void chatComesBackFromTheServer();
    void twoPlayersSeeEachOtherMove();
    void oneCharacterFromTwoClients();
    void worldRestartedDuringPlay_data();
    void worldRestartedDuringPlay();

private:
    QTemporaryDir m_settingsDir;
    DevWorldProcess m_world;
    DemoMap m_map;
};

void TestEndToEnd::initTestCase()
{
    // Keep the developer's own settings out of reach.
    QVERIFY(m_settingsDir.isValid());
    QCoreApplication::setOrganizationName(QStringLiteral("tavra-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_endtoend"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());

    const QString bundle
        = QDir(DevWorldProcess::dataDir()).filePath(QStringLiteral("server-bundle.pb"));
    QVERIFY2(m_map.load(bundle), qPrintable(bundle));
    QVERIFY2(m_world.start(), qPrintable(m_world.errorString()));
}

void TestEndToEnd::loginListsTheCharacters()
{
    Player player(m_world);
    QVERIFY(player.logIn());
    QVERIFY(!player.backend.accessToken().isEmpty());
    QCOMPARE(player.backend.loginError(), QString());
    const CharacterListModel *characters = player.backend.characters();
    QStringList names;
    QList<int> ids;
    for (int row = 0; row < characters->rowCount(); ++row) {
        const QModelIndex index = characters->index(row);
        names.append(characters->data(index, CharacterListModel::NameRole).toString());
        ids.append(characters->data(index, CharacterListModel::CharacterIdRole).toInt());
    }
    QCOMPARE(names,
        QStringList({ QStringLiteral("Aldric"), QStringLiteral("Mirela"), QStringLiteral("Tamsin"),
            QStringLiteral("Vex") }));
    QCOMPARE(ids, QList<int>({ 1, 2, 3, 4 }));
}

void TestEndToEnd::wrongPasswordIsRefused()
{
    Player player(m_world);
    QSignalSpy failed(&player.backend, &ClientBackend::loginFailed);
    player.backend.login(QLatin1String(DevWorldProcess::kDemoEmail), QStringLiteral("tavra-dem0"));
    QVERIFY(failed.wait(kWaitMs));
    QCOMPARE(player.backend.loginError(),
        QStringLiteral("Login failed: 401 Unauthorized \u2014 Incorrect e-mail or password"));
    QVERIFY(player.backend.accessToken().isEmpty());
    QCOMPARE(player.backend.characters()->rowCount(), 0);
}

void TestEndToEnd::walkingAndWalls()
{
    Player player(m_world);
    QVERIFY(player.logIn());
    QVERIFY(player.enter(1));
    QCOMPARE(player.backend.gameCharacter()->name(), QStringLiteral("Aldric"));
    QCOMPARE(player.backend.gameCharacter()->className(), QStringLiteral("knight"));
    QCOMPARE(player.backend.mapChunk()->chunkWidth(), 22);
    QCOMPARE(player.backend.mapChunk()->chunkHeight(), 17);
    QCOMPARE(player.backend.mapChunk()->rowCount(), 22 * 17);
    QCOMPARE(player.backend.stepDurationMs(), 220);
    const QPoint start = player.position();
    QCOMPARE(player.origin(), start - QPoint(10, 8));

    // Three steps held in one direction: each one taken at the client's own
    // pace, the view following the character.
    QPoint direction;
    for (const QPoint &d : { QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1), QPoint(1, 1),
             QPoint(-1, 1), QPoint(1, -1), QPoint(-1, -1) }) {
        if (m_map.isWalkable(start + d) && m_map.isWalkable(start + 2 * d)
            && m_map.isWalkable(start + 3 * d)) {
            direction = d;
            break;
        }
    }
    QVERIFY2(!direction.isNull(), "no three walkable cells in a row from the start");
    QSignalSpy originX(player.backend.mapChunk(), &MapChunkModel::originXChanged);
    QSignalSpy originY(player.backend.mapChunk(), &MapChunkModel::originYChanged);
    QVERIFY(player.hold(direction, 3));
    QCOMPARE(player.position(), start + 3 * direction);
    QTRY_COMPARE_WITH_TIMEOUT(player.origin(), start + 3 * direction - QPoint(10, 8), kWaitMs);
    QCOMPARE(originX.count(), direction.x() ? 3 : 0);
    QCOMPARE(originY.count(), direction.y() ? 3 : 0);

    // Up to the nearest wall, then into it: the server answers with the
    // same position and the view stays.
    const DemoMap::WallRoute route = m_map.routeToWall(player.position());
    QVERIFY2(!route.intoWall.isNull(), "no blocking cell near the character");
    for (const QPoint &step : route.steps)
        QVERIFY(player.hold(step, 1));
    const QPoint atWall = player.position();
    const QPoint originAtWall = player.origin();
    QSignalSpy positions(player.backend.gameConnection(), &GameConnection::positionReceived);
    QTimer held;
    held.setInterval(player.backend.stepDurationMs());
    QObject::connect(&held, &QTimer::timeout, &player.backend,
        [&] { player.backend.move(route.intoWall.x(), route.intoWall.y()); });
    held.start();
    // The third refusal comes well past any step time: the wall refused it.
    QTRY_VERIFY_WITH_TIMEOUT(positions.count() >= 3, kWaitMs);
    held.stop();
    for (const QList<QVariant> &arguments : positions)
        QCOMPARE(QPoint(arguments.at(0).toInt(), arguments.at(1).toInt()), atWall);
    QCOMPARE(player.position(), atWall);
    QCOMPARE(player.origin(), originAtWall);
    QCOMPARE(player.backend.gameError(), QString());
}

void TestEndToEnd::chatComesBackFromTheServer()
{
    Player speaker(m_world);
    QVERIFY(speaker.logIn());
    QVERIFY(speaker.enter(3));
    const QString text = QStringLiteral("hello from the end-to-end test");
    speaker.backend.sendChat(
        QStringLiteral("global"), QStringLiteral("  ") + text + QStringLiteral(" "));

    // The local echo becomes the line the server pushes back: one row. (It
    // may wait for the end of a frame that other lines began.)
    QTRY_COMPARE(speaker.chatRowsWithText(text), 1);
    const auto pushedBack = [&] {
        bool found = false;
        speaker.backend.chatMessages()->forEachEntry([&](const ChatMessageEntry &entry) {
            found = found
                || (entry.text == text && entry.pushed && entry.delivery == ChatDelivery::Sent);
        });
        return found;
    };
    QTRY_VERIFY_WITH_TIMEOUT(pushedBack(), kWaitMs);
    QCOMPARE(speaker.chatRowsWithText(text), 1);
    for (const Player::ChatRow &row : speaker.chatRows()) {
        if (row.text != text)
            continue;
        QCOMPARE(row.channel, QStringLiteral("global"));
        QCOMPARE(row.sender, QStringLiteral("Tamsin"));
    }

    // Someone who comes in later finds it in the inbox.
    Player latecomer(m_world);
    QVERIFY(latecomer.logIn(QLatin1String(DevWorldProcess::kGuestEmail),
        QLatin1String(DevWorldProcess::kGuestPassword)));
    QVERIFY(latecomer.enter(5));
    QTRY_COMPARE_WITH_TIMEOUT(latecomer.chatRowsWithText(text), 1, kWaitMs);
}

void TestEndToEnd::twoPlayersSeeEachOtherMove()
{
    Player first(m_world);
    Player second(m_world);
    QVERIFY(first.logIn());
    QVERIFY(second.logIn());
    QVERIFY(first.enter(2));
    QVERIFY(second.enter(4));
    QTRY_VERIFY_WITH_TIMEOUT(first.others().value(4) == second.position(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(second.others().value(2) == first.position(), kWaitMs);
    QVERIFY(!first.others().contains(2));
    QVERIFY(!second.others().contains(4));

    for (Player *walker : { &second, &first }) {
        Player *watcher = walker == &first ? &second : &first;
        const int walkerId = walker->backend.gameCharacter()->characterId();
        QPoint direction;
        for (const QPoint &d : { QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1) }) {
            if (m_map.isWalkable(walker->position() + d)) {
                direction = d;
                break;
            }
        }
        QVERIFY(!direction.isNull());
        const QPoint before = walker->position();
        QVERIFY(walker->hold(direction, 1));
        QTRY_COMPARE_WITH_TIMEOUT(watcher->others().value(walkerId), before + direction, kWaitMs);
    }
}

void TestEndToEnd::oneCharacterFromTwoClients()
{
    Player first(m_world);
    Player second(m_world);
    // Short waits, so that a client that wrongly knocks again does so soon.
    first.backend.session()->setReconnectDelaysMs(200, 1000);
    second.backend.session()->setReconnectDelaysMs(200, 1000);
    QVERIFY(first.logIn());
    QVERIFY(second.logIn());
    const qsizetype logBefore = m_world.output().size();
    QVERIFY(first.enter(1));

    // The second client takes the character: the world sends the first its
    // reason and closes its link, and the first stays out.
    QVERIFY(second.enter(1));
    QTRY_COMPARE_WITH_TIMEOUT(first.backend.linkState(), GameLink::State::Offline, kWaitMs);
    QCOMPARE(first.backend.gameError(),
        QStringLiteral("This character has entered the world from another connection"));
    QTest::qWait(3000);
    QCOMPARE(first.backend.linkState(), GameLink::State::Offline);
    QCOMPARE(second.backend.linkState(), GameLink::State::Connected);
    QVERIFY(second.backend.gameError().isEmpty());
    const qsizetype kicks
        = m_world.output().mid(logBefore).count(QStringLiteral("logged in elsewhere"));
    QVERIFY2(kicks >= 1 && kicks <= 2, qPrintable(QString::number(kicks)));
}

void TestEndToEnd::worldRestartedDuringPlay_data()
{
    QTest::addColumn<bool>("tokensKept");
    QTest::newRow("the world keeps its logins") << true;
    QTest::newRow("the world forgot its logins") << false;
}

void TestEndToEnd::worldRestartedDuringPlay()
{
    QFETCH(bool, tokensKept);
    DevWorldProcess world;
    QVERIFY2(world.start(), qPrintable(world.errorString()));
    Player player(world);
    player.backend.session()->setReconnectDelaysMs(200, 1000);
    QVERIFY(player.logIn());
    QVERIFY(player.enter(1));
    QSignalSpy pages(&player.backend, &ClientBackend::gameConnected);
    const QPoint before = player.position();

    // The world goes down under the player: the client notices at once and
    // keeps trying while it is away.
    const QStringList samePorts { QStringLiteral("--http-port"), QString::number(world.httpPort()),
        QStringLiteral("--game-port"), QString::number(world.gamePort()) };
    const quint16 httpPort = world.httpPort();
    const quint16 gamePort = world.gamePort();
    QVERIFY(world.stop());
    // Nobody else takes the ports while the world is away.
    PortHolder heldHttp(httpPort);
    PortHolder heldGame(gamePort);
    QVERIFY(heldHttp.isHeld() && heldGame.isHeld());
    QTRY_COMPARE_WITH_TIMEOUT(player.backend.linkState(), GameLink::State::Reconnecting, kWaitMs);
    QTest::qWait(1500);
    QCOMPARE(player.backend.linkState(), GameLink::State::Reconnecting);
    if (!tokensKept)
        QVERIFY(QFile::remove(QDir(world.stateDir()).filePath(QStringLiteral("tokens"))));
    // The world binds its ports itself: they are let go just before.
    heldHttp.release();
    heldGame.release();
    QVERIFY2(world.start(samePorts), qPrintable(world.errorString()));

    if (tokensKept) {
        // Back where it stood, on the same page, with the map in place.
        QTRY_COMPARE_WITH_TIMEOUT(player.backend.linkState(), GameLink::State::Connected, kWaitMs);
        QCOMPARE(player.position(), before);
        QCOMPARE(pages.count(), 0);
        QVERIFY(player.backend.mapChunk()->chunkWidth() > 0);
        QVERIFY(player.backend.gameError().isEmpty());
    } else {
        // Turned away: the client stops and says why.
        QTRY_COMPARE_WITH_TIMEOUT(player.backend.linkState(), GameLink::State::Offline, kWaitMs);
        QVERIFY2(player.backend.gameError().startsWith(
                     QStringLiteral("The server did not let you back in: ")),
            qPrintable(player.backend.gameError()));
        const QString log = world.output();
        QTest::qWait(2500);
        QCOMPARE(player.backend.linkState(), GameLink::State::Offline);
        QCOMPARE(world.output().count(QStringLiteral("connected from")),
            log.count(QStringLiteral("connected from")));
    }
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
