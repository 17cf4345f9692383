/*
 * Runs the world program as a child process on a fresh temporary state directory, gathers its
 * merged output, and reads the ports it chose from its startup lines. Port and URL queries mean
 * something only after start() has succeeded. stop() ends the process, and the destructor and
 * restart() both go through it. login() talks to the running web backend over HTTP.
 */
#include "devworldprocess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#ifndef TAVRA_DEVWORLD_EXECUTABLE
#error "TAVRA_DEVWORLD_EXECUTABLE must name the tavra-devworld program"
#endif
#ifndef TAVRA_DEVWORLD_DATA_DIR
#error "TAVRA_DEVWORLD_DATA_DIR must name the demo data directory"
#endif

DevWorldProcess::DevWorldProcess(QObject *parent)
    : QObject(parent)
{
    // Merged, the port lines land in the same buffer whichever stream the program prints them on.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_process, &QProcess::readyRead, this, &DevWorldProcess::onReadyRead);
}

DevWorldProcess::~DevWorldProcess() { stop(); }

QString DevWorldProcess::executable() { return QStringLiteral(TAVRA_DEVWORLD_EXECUTABLE); }

QString DevWorldProcess::dataDir() { return QStringLiteral(TAVRA_DEVWORLD_DATA_DIR); }

// m_root lasts as long as this object, so restart() keeps the same state directory.
QString DevWorldProcess::stateDir() const { return m_root.filePath(QStringLiteral("state")); }

QString DevWorldProcess::backendUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_httpPort);
}

void DevWorldProcess::onReadyRead() { m_output += QString::fromUtf8(m_process.readAll()); }

bool DevWorldProcess::start(const QStringList &arguments)
{
    // Cleared first, so a failed start leaves both ports at 0 and no output from an earlier run.
    m_error.clear();
    m_output.clear();
    m_httpPort = m_gamePort = 0;
    if (!m_root.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    if (!QFile::exists(QDir(dataDir()).filePath(QStringLiteral("server-bundle.pb")))) {
        m_error
            = QStringLiteral("no server-bundle.pb in %1; build the demo data first").arg(dataDir());
        return false;
    }
    // Port 0 lets the system choose each port; the caller's arguments come after these fixed ones.
    QStringList all
        = { QStringLiteral("--state-dir"), stateDir(), QStringLiteral("--data-dir"), dataDir(),
              QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--http-port"),
              QStringLiteral("0"), QStringLiteral("--game-port"), QStringLiteral("0") };
    all += arguments;
    m_process.start(executable(), all);
    if (!m_process.waitForStarted()) {
        m_error = QStringLiteral("cannot start %1: %2").arg(executable(), m_process.errorString());
        return false;
    }

    // MultilineOption makes ^ and $ match at each line of the whole gathered output, not only at
    // its ends.
    static const QRegularExpression web(
        QStringLiteral("^tavra-devworld: web backend on http://127\\.0\\.0\\.1:(\\d+)$"),
        QRegularExpression::MultilineOption);
    static const QRegularExpression game(
        QStringLiteral("^tavra-devworld: game server on 127\\.0\\.0\\.1:(\\d+)$"),
        QRegularExpression::MultilineOption);
    // qWaitFor runs the event loop, so readyRead keeps filling m_output while it polls. It gives
    // up early when the process exits.
    const bool printed = QTest::qWaitFor(
        [this] {
            return !isRunning()
                || (web.match(m_output).hasMatch() && game.match(m_output).hasMatch());
        },
        kStartTimeoutMs);
    // Takes in any bytes still waiting that readyRead has not delivered yet.
    onReadyRead();
    const QRegularExpressionMatch webMatch = web.match(m_output);
    const QRegularExpressionMatch gameMatch = game.match(m_output);
    // On failure the whole output goes into the error text, and the process is stopped.
    if (!printed || !webMatch.hasMatch() || !gameMatch.hasMatch()) {
        m_error = QStringLiteral("tavra-devworld did not come up:\n%1").arg(m_output);
        stop();
        return false;
    }
    m_httpPort = quint16(webMatch.captured(1).toUInt());
    m_gamePort = quint16(gameMatch.captured(1).toUInt());
    // A captured port that reads as 0 still makes the start fail.
    return m_httpPort != 0 && m_gamePort != 0;
}

bool DevWorldProcess::restart(const QStringList &arguments)
{
    if (!stop()) {
        m_error = QStringLiteral("tavra-devworld did not stop cleanly:\n%1").arg(m_output);
        return false;
    }
    return start(arguments);
}

bool DevWorldProcess::stop()
{
    // When nothing is running, the result is the exit status of the last run.
    if (!isRunning())
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    m_process.terminate();
    // The process gets 10 s to end after terminate(). A process that needs kill() makes the result
    // false whatever its exit code.
    bool clean = m_process.waitForFinished(10000);
    if (!clean) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Collects the last output so that errorString() texts include it.
    onReadyRead();
    return clean && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

bool DevWorldProcess::waitForOutput(const QString &text, int timeoutMs)
{
    // False once timeoutMs passes without the text appearing.
    return QTest::qWaitFor([&] { return m_output.contains(text); }, timeoutMs);
}

QSslCertificate DevWorldProcess::certificate() const
{
    // A missing file gives a null certificate.
    QFile file(QDir(stateDir()).filePath(QStringLiteral("tls/certificate.pem")));
    if (!file.open(QIODevice::ReadOnly))
        return QSslCertificate();
    return QSslCertificate(file.readAll(), QSsl::Pem);
}

QString DevWorldProcess::login(const QString &email, const QString &password)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(backendUrl() + QStringLiteral("/api/auth/login")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QJsonObject body { { QStringLiteral("email"), email },
        { QStringLiteral("password"), password } };
    QNetworkReply *reply = manager.post(request, QJsonDocument(body).toJson());
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // Waits up to 20 s. A timeout, a network error or an answer with no access_token field each
    // give an empty string.
    if (!finished.wait(20000))
        return {};
    if (reply->error() != QNetworkReply::NoError)
        return {};
    return QJsonDocument::fromJson(reply->readAll())
        .object()
        .value(QStringLiteral("access_token"))
        .toString();
}
