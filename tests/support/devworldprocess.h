#pragma once

#include <QObject>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// tavra-devworld run for a test: a fresh state directory, ports chosen by the
// system on 127.0.0.1 and read back from the program's output, stopped when
// the fixture goes.
class DevWorldProcess : public QObject {
    Q_OBJECT

public:
    static constexpr auto kDemoEmail = "demo@tavra.test";
    static constexpr auto kDemoPassword = "tavra-demo";
    static constexpr auto kGuestEmail = "guest@tavra.test";
    static constexpr auto kGuestPassword = "tavra-guest";
    static constexpr int kStartTimeoutMs = 60000;

    explicit DevWorldProcess(QObject *parent = nullptr);
    ~DevWorldProcess() override;

    // The program and the demo data directory of this build.
    static QString executable();
    static QString dataDir();

    // Starts the world with `arguments` added to its command line and waits
    // until it has printed both ports. False with errorString() on failure.
    bool start(const QStringList &arguments = {});
    // Stops it and starts it again on the same state directory; false when
    // it did not stop cleanly.
    bool restart(const QStringList &arguments = {});
    // Stops it with SIGTERM, as the run script does; true when it then
    // exited by itself with status 0.
    bool stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    QString errorString() const { return m_error; }

    quint16 httpPort() const { return m_httpPort; }
    quint16 gamePort() const { return m_gamePort; }
    QString backendUrl() const;
    QString stateDir() const;
    // Everything the program wrote so far, standard output and error merged.
    QString output() const { return m_output; }
    bool waitForOutput(const QString &text, int timeoutMs = 10000);
    // The game server's certificate, for clients that trust exactly it.
    QSslCertificate certificate() const;

    // Logs in over HTTP; the access token, or empty when refused.
    QString login(const QString &email = QLatin1String(kDemoEmail),
        const QString &password = QLatin1String(kDemoPassword));

private:
    void onReadyRead();

    QTemporaryDir m_root;
    QProcess m_process;
    QString m_output;
    QString m_error;
    quint16 m_httpPort = 0;
    quint16 m_gamePort = 0;
};
