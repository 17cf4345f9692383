/*
 * Keeps where the client connects, starting on the production backend and game host and switching
 * all three values together with development mode; each setter stores and signals only a real
 * change, and endpoint() appends a path to the stored base URL.
 */
#include "config/clientconfig.h"

#include <QUrl>

namespace {

const QString kDevBackendUrl = QStringLiteral("http://127.0.0.1:8000");
const QString kDevGameHost = QStringLiteral("127.0.0.1");
const QString kProductionBackendUrl = QStringLiteral(TAVRA_PRODUCTION_BACKEND_URL);
const QString kProductionGameHost = QStringLiteral(TAVRA_PRODUCTION_GAME_HOST);

} // namespace

ClientConfig::ClientConfig(QObject *parent)
    : QObject(parent)
    , m_backendUrl(kProductionBackendUrl)
    , m_gameHost(kProductionGameHost)
{
}

void ClientConfig::setDevelopmentMode(bool on)
{
    if (on == m_developmentMode)
        return;
    m_developmentMode = on;
    // Switching mode discards any custom URL, host or port, so set those after the mode.
    m_backendUrl = on ? kDevBackendUrl : kProductionBackendUrl;
    m_gameHost = on ? kDevGameHost : kProductionGameHost;
    m_gamePort = kDefaultGamePort;
    emit backendUrlChanged();
    emit gameHostChanged();
    emit gamePortChanged();
    emit developmentModeChanged();
}

void ClientConfig::setBackendUrl(const QString &url)
{
    QString value = url.trimmed();
    // One trailing slash goes, so a path starting with a slash joins without doubling it.
    if (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    if (value == m_backendUrl)
        return;
    m_backendUrl = value;
    emit backendUrlChanged();
}

void ClientConfig::setGameHost(const QString &host)
{
    if (host == m_gameHost)
        return;
    m_gameHost = host;
    emit gameHostChanged();
}

void ClientConfig::setGamePort(int port)
{
    if (port == m_gamePort)
        return;
    m_gamePort = port;
    emit gamePortChanged();
}

QUrl ClientConfig::endpoint(const QString &path) const
{
    return QUrl(m_backendUrl + path, QUrl::TolerantMode);
}
