#pragma once

#include "gamedefaults.h"

#include <QObject>
#include <QString>

// Where the client connects: the web backend's base URL and the game server's
// host and port, production or development endpoints.
class ClientConfig : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultGamePort = GameDefaults::kGamePort;

    explicit ClientConfig(QObject *parent = nullptr);

    bool developmentMode() const { return m_developmentMode; }
    QString backendUrl() const { return m_backendUrl; }
    QString gameHost() const { return m_gameHost; }
    int gamePort() const { return m_gamePort; }

    void setDevelopmentMode(bool on);
    void setBackendUrl(const QString &url);
    void setGameHost(const QString &host);
    void setGamePort(int port);

    // backendUrl followed by the path, parsed tolerantly.
    QUrl endpoint(const QString &path) const;

signals:
    void developmentModeChanged();
    void backendUrlChanged();
    void gameHostChanged();
    void gamePortChanged();

private:
    bool m_developmentMode = false;
    QString m_backendUrl;
    QString m_gameHost;
    int m_gamePort = kDefaultGamePort;
};
