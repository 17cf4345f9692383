/*
 * Serves canned HTTP/1.1 responses on loopback. Each accepted socket's readyRead feeds
 * onReadyRead, which appends the bytes to that socket's entry in m_buffers, cuts out each complete
 * request, records it and emits requestReceived. The request is then handled in one of three ways:
 * the connection is closed for a cut path, the request is parked in m_pending for a held path
 * until release(), or answer() replies at once. answer() looks up the exact path, then the path
 * without its query, and otherwise sends a JSON 404.
 */
#include "httptestserver.h"

#include <QHostAddress>
#include <QTcpSocket>

HttpTestServer::HttpTestServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpTestServer::onNewConnection);
}

HttpTestServer::~HttpTestServer()
{
    // The sockets are the server's children; free them while the buffers
    // their handlers touch still exist.
    m_server.close();
    qDeleteAll(m_server.findChildren<QTcpSocket *>());
}

bool HttpTestServer::listen() { return m_server.listen(QHostAddress::LocalHost, 0); }

quint16 HttpTestServer::port() const { return m_server.serverPort(); }

QString HttpTestServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void HttpTestServer::setResponse(const QByteArray &path, const Response &response)
{
    m_responses.insert(path, response);
}

// Keeps the other Response defaults: a JSON content type, no Location, and a Content-Length taken
// from the body.
void HttpTestServer::setResponse(
    const QByteArray &path, int status, const QByteArray &reason, const QByteArray &body)
{
    Response response;
    response.status = status;
    response.reason = reason;
    response.body = body;
    m_responses.insert(path, response);
}

void HttpTestServer::hold(const QByteArray &path)
{
    if (!m_held.contains(path))
        m_held.append(path);
}

void HttpTestServer::release(const QByteArray &path)
{
    m_held.removeAll(path);
    // Pending is copied and cleared first, then rebuilt: entries for this path are answered,
    // entries for other paths are put back, and entries whose socket is gone (null QPointer) are
    // dropped.
    const QList<Pending> pending = m_pending;
    m_pending.clear();
    for (const Pending &p : pending) {
        if (p.path == path && p.socket)
            answer(p.socket, p.path);
        else if (p.socket)
            m_pending.append(p);
    }
}

QList<HttpTestServer::Request> HttpTestServer::requestsFor(const QByteArray &path) const
{
    QList<Request> result;
    for (const Request &r : m_requests) {
        // Exact match, query included: requests to "/a?x=1" are not returned for "/a".
        if (r.path == path)
            result.append(r);
    }
    return result;
}

void HttpTestServer::onNewConnection()
{
    // Drains every queued connection, since one newConnection signal can stand for several.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
    }
}

void HttpTestServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    // Loops so that several requests arriving in one read are all handled; an incomplete header or
    // body returns and leaves its bytes in the buffer for the next readyRead.
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines with nothing before the colon are skipped; a repeated header keeps its last
            // value.
            if (colon > 0)
                request.headers.insert(
                    line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // A missing or non-numeric Content-Length counts as 0.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // Example: with headers ending at index 40 and a Content-Length of 5, the buffer needs 40
        // + 4 + 5 = 49 bytes before the request is taken.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);

        m_requests.append(request);
        emit requestReceived(request);
        if (m_cut.contains(request.path)) {
            socket->disconnectFromHost();
            return;
        }
        if (m_held.contains(request.path))
            m_pending.append({ socket, request.path });
        else
            answer(socket, request.path);
    }
}

void HttpTestServer::answer(QTcpSocket *socket, const QByteArray &path)
{
    // "/api/x?a=1" becomes "/api/x"; a response set for the exact path wins over one set for the
    // bare path.
    const QByteArray bare = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));
    Response response;
    if (m_responses.contains(path))
        response = m_responses.value(path);
    else if (m_responses.contains(bare))
        response = m_responses.value(bare);
    else
        response = { 404, "Not Found", R"({"detail":"Not Found"})", "application/json", {} };

    QByteArray out
        = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
    if (!response.contentType.isEmpty())
        out += "Content-Type: " + response.contentType + "\r\n";
    if (!response.location.isEmpty())
        out += "Location: " + response.location + "\r\n";
    // An announcedLength larger than the body, say 1000 with a 10-byte body, leaves the client
    // waiting for bytes that never come.
    out += "Content-Length: "
        + QByteArray::number(
            response.announcedLength >= 0 ? response.announcedLength : response.body.size())
        + "\r\n";
    out += "Connection: keep-alive\r\n\r\n";
    out += response.body;
    socket->write(out);
}
