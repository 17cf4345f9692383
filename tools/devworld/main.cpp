/*
 * Command-line entry point. It parses and range-checks the options into a DevWorldOptions, exiting
 * with status 2 on any bad value, then starts a DevWorld and runs the event loop; a failed start
 * exits with status 1. SIGINT and SIGTERM are turned into a normal quit through a socket pair, so
 * aboutToQuit runs and positions are saved. After startup it prints the web and game addresses and
 * the state directory to stdout, with ports read back from the running servers.
 */
#include "devworld.h"

#include "config/gamedefaults.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Index 0 is written by the signal handler, index 1 is watched by the event loop; both stay -1 if
// socketpair fails.
int gSignalFds[2] = { -1, -1 };

void onUnixSignal(int)
{
    const char byte = 1;
    // Only write() is called in the handler, as Qt calls are not async-signal-safe; the byte's
    // value is never looked at.
    [[maybe_unused]] const ssize_t written = ::write(gSignalFds[0], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so positions are saved on the way out.
void quitOnSignals(QCoreApplication &app)
{
    // On failure no handler is installed, and the signals keep their default action, ending the
    // process without saving.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalFds) != 0)
        return;
    auto *notifier = new QSocketNotifier(gSignalFds[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        // Reading the byte keeps the notifier from firing again for the same signal.
        [[maybe_unused]] const ssize_t read = ::read(gSignalFds[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onUnixSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

QString defaultStateDir()
{
    // The XDG state directory, or ~/.local/state when the variable is unset or empty.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/tavra-devworld");
}

// Beside or above the executable, as the build lays it out.
QString defaultDataDir()
{
    QDir dir(QCoreApplication::applicationDirPath());
    // Tries the executable's directory and up to four parents, stopping early at the filesystem
    // root.
    for (int i = 0; i < 5; ++i) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("data/server-bundle.pb"))))
            return dir.filePath(QStringLiteral("data"));
        if (!dir.cdUp())
            break;
    }
    // When nothing is found, data beside the executable is used, so the later load reports that
    // path.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"));
}

bool parsePort(const QString &text, quint16 *port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    // toUInt rejects signs and non-digits: "65536" parses but is out of range and "-1" fails,
    // while 0 is accepted and lets the system choose.
    if (!ok || value > 65535)
        return false;
    *port = quint16(value);
    return true;
}

QString hostForUrl(const QHostAddress &address)
{
    const QString text = address.toString();
    // IPv6 addresses are bracketed so the port after them reads clearly, as in [::1]:8000.
    return address.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + text + QLatin1Char(']')
        : text;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavra-devworld"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The local development world: a web backend (login, characters, chat) and a game "
        "server (TLS) for the client's development mode.\n"
        "Demo account: demo@tavra.test / tavra-demo (a second one: guest@tavra.test / "
        "tavra-guest)."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption stateDirOption(QStringLiteral("state-dir"),
        QStringLiteral("Directory for the accounts file, the TLS certificate and key and the "
                       "characters' positions; made at first start. Default: %1.")
            .arg(defaultStateDir()),
        QStringLiteral("dir"), defaultStateDir());
    const QCommandLineOption dataDirOption(QStringLiteral("data-dir"),
        QStringLiteral("Directory that tavra-bundle wrote; the map and item flags come from "
                       "its server-bundle.pb. Default: the build's data directory."),
        QStringLiteral("dir"));
    const QCommandLineOption httpPortOption(QStringLiteral("http-port"),
        QStringLiteral("Port of the web backend; 0 lets the system choose. Default: 8000."),
        QStringLiteral("port"), QStringLiteral("8000"));
    const QCommandLineOption gamePortOption(QStringLiteral("game-port"),
        QStringLiteral("Port of the game server; 0 lets the system choose. Default: %1.")
            .arg(GameDefaults::kGamePort),
        QStringLiteral("port"), QString::number(GameDefaults::kGamePort));
    const QCommandLineOption bindOption(QStringLiteral("bind"),
        QStringLiteral("Address both servers listen on. Default: 127.0.0.1 (this machine "
                       "only); anything else lets other machines in."),
        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption tokenLifetimeOption(QStringLiteral("token-lifetime"),
        QStringLiteral("Seconds an access token stays valid. Default: %1.")
            .arg(AccessTokens::kDefaultLifetime.count()),
        QStringLiteral("seconds"), QString::number(AccessTokens::kDefaultLifetime.count()));
    const QCommandLineOption loginTimeoutOption(QStringLiteral("login-timeout"),
        QStringLiteral("Seconds a game connection may take to log in. Default: 10."),
        QStringLiteral("seconds"), QStringLiteral("10"));
    const QCommandLineOption noNpcsOption(QStringLiteral("no-npcs"),
        QStringLiteral("Leave out the wandering non-player characters."));
    const QCommandLineOption stepOption(QStringLiteral("step-ms"),
        QStringLiteral("Milliseconds one step takes. Default: %1.")
            .arg(GameDefaults::kStepDurationMs),
        QStringLiteral("ms"), QString::number(GameDefaults::kStepDurationMs));
    const QCommandLineOption logStepsOption(QStringLiteral("log-steps"),
        QStringLiteral("Log every step a client asks for and whether it was taken."));
    const QCommandLineOption latencyOption(QStringLiteral("latency-ms"),
        QStringLiteral("Round trip added to the game link, half each way. Default: 0."),
        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption jitterOption(QStringLiteral("jitter-ms"),
        QStringLiteral("Up to this much more or less delay on each direction, uniformly; frames "
                       "stay in order. Default: 0."),
        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption stallOption(QStringLiteral("stall-ms"),
        QStringLiteral("Hold the game link this long every --stall-every-s seconds. Default: 0."),
        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption stallEveryOption(QStringLiteral("stall-every-s"),
        QStringLiteral("Seconds between stalls. Default: 3."), QStringLiteral("seconds"),
        QStringLiteral("3"));
    const QCommandLineOption recordDirOption(QStringLiteral("record-dir"),
        QStringLiteral("Record each logged-in game connection into a file of its own here."),
        QStringLiteral("dir"));
    parser.addOptions({ recordDirOption, stateDirOption, dataDirOption, httpPortOption,
        gamePortOption, bindOption, tokenLifetimeOption, loginTimeoutOption, noNpcsOption,
        stepOption, logStepsOption, latencyOption, jitterOption, stallOption, stallEveryOption });
    parser.process(app);

    QTextStream err(stderr);
    DevWorldOptions options;
    // Made absolute so the printed path and the files inside do not depend on the working
    // directory.
    options.stateDir = QDir(parser.value(stateDirOption)).absolutePath();
    options.dataDir = parser.isSet(dataDirOption) ? parser.value(dataDirOption) : defaultDataDir();
    options.npcs = !parser.isSet(noNpcsOption);
    if (!parsePort(parser.value(httpPortOption), &options.httpPort)
        || !parsePort(parser.value(gamePortOption), &options.gamePort)) {
        err << "tavra-devworld: ports must be numbers from 0 to 65535\n";
        return 2;
    }
    // Only a literal IP address is accepted; setAddress does not resolve host names.
    if (!options.address.setAddress(parser.value(bindOption))) {
        err << "tavra-devworld: --bind needs an IP address\n";
        return 2;
    }
    bool ok = false;
    const qint64 lifetime = parser.value(tokenLifetimeOption).toLongLong(&ok);
    if (!ok || lifetime < 1) {
        err << "tavra-devworld: --token-lifetime needs a positive number of seconds\n";
        return 2;
    }
    options.tokenLifetime = std::chrono::seconds(lifetime);
    const int loginTimeout = parser.value(loginTimeoutOption).toInt(&ok);
    if (!ok || loginTimeout < 1 || loginTimeout > 3600) {
        err << "tavra-devworld: --login-timeout needs a number of seconds from 1 to 3600\n";
        return 2;
    }
    // The range 1 to 3600 keeps the milliseconds, at most 3600000, well inside an int.
    options.loginTimeoutMs = loginTimeout * 1000;
    const int stepMs = parser.value(stepOption).toInt(&ok);
    if (!ok || stepMs < 50 || stepMs > 5000) {
        err << "tavra-devworld: --step-ms needs a number of milliseconds from 50 to 5000\n";
        return 2;
    }
    options.stepDurationMs = stepMs;
    options.logSteps = parser.isSet(logStepsOption);
    if (parser.isSet(recordDirOption)) {
        options.recordDirectory = QDir(parser.value(recordDirOption)).absolutePath();
        // The raw value is checked too because QDir on an empty string resolves to the current
        // directory, which would pass mkpath.
        if (parser.value(recordDirOption).isEmpty() || !QDir().mkpath(options.recordDirectory)) {
            err << "tavra-devworld: --record-dir needs a directory it can write to\n";
            return 2;
        }
    }
    // Reuses ok from the checks above; names().constFirst() gives the long option name, so a bad
    // jitter prints "--jitter-ms needs a number from 0 to 5000".
    const auto readMs = [&](const QCommandLineOption &option, int max, int *value) {
        *value = parser.value(option).toInt(&ok);
        if (ok && *value >= 0 && *value <= max)
            return true;
        err << "tavra-devworld: --" << option.names().constFirst() << " needs a number from 0 to "
            << max << '\n';
        return false;
    };
    LinkDelayOptions &delay = options.linkDelay;
    if (!readMs(latencyOption, 10000, &delay.latencyMs)
        || !readMs(jitterOption, 5000, &delay.jitterMs)
        || !readMs(stallOption, 60000, &delay.stallMs)
        || !readMs(stallEveryOption, 3600, &delay.stallEverySeconds))
        return 2;
    // A stall must fit inside its period: --stall-ms 3000 with the default 3-second period is
    // refused, 2999 is accepted, and any stall with a period of 0 is refused.
    if (delay.stallMs > 0 && delay.stallMs >= qint64(delay.stallEverySeconds) * 1000) {
        err << "tavra-devworld: --stall-ms must be shorter than --stall-every-s\n";
        return 2;
    }
    // Only a warning; startup goes on with the non-loopback address.
    if (!options.address.isLoopback()) {
        err << "tavra-devworld: warning: listening on " << options.address.toString()
            << ", which other machines can reach; the demo passwords are public\n";
    }

    // Installed before start, so a signal that arrives during startup ends the loop as soon as it
    // runs.
    quitOnSignals(app);
    DevWorld world;
    QString error;
    if (!world.start(options, &error)) {
        err << "tavra-devworld: " << error << '\n';
        return 1;
    }
    // Connected only after a successful start; the DevWorld destructor also flushes a save still
    // waiting on its timer.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &world, &DevWorld::savePositions);

    // Scripts and tests read the ports back from these two lines.
    QTextStream out(stdout);
    const QString host = hostForUrl(options.address);
    out << "tavra-devworld: web backend on http://" << host << ':' << world.httpPort() << '\n';
    out << "tavra-devworld: game server on " << host << ':' << world.gamePort() << '\n';
    out << "tavra-devworld: state in " << options.stateDir << '\n';
    // Flushed before exec so a reader of stdout gets these lines while the servers run.
    out.flush();
    return QCoreApplication::exec();
}
