#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// A small HTTP/1.1 server on loopback for tests: answers each path with a
// canned response (any status, any reason phrase, empty included, any body),
// records every request, and can hold answers back until told to release them.
class HttpTestServer : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QByteArray path; // with query
        QHash<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    };

    struct Response {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray body;
        QByteArray contentType = "application/json";
        QByteArray location; // sent as a Location header when set
        // Announced in Content-Length when set: a body that never ends.
        qint64 announcedLength = -1;
    };

    explicit HttpTestServer(QObject *parent = nullptr);
    ~HttpTestServer() override;

    // Listens on 127.0.0.1, port chosen by the system.
    bool listen();
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    void setResponse(const QByteArray &path, const Response &response);
    void setResponse(
        const QByteArray &path, int status, const QByteArray &reason, const QByteArray &body);
    // Requests to a held path are recorded but answered only by release().
    void hold(const QByteArray &path);
    void release(const QByteArray &path);
    // Requests to a cut path are recorded, then the connection is closed
    // with no answer at all.
    void cutOff(const QByteArray &path, bool cut = true)
    {
        m_cut.removeAll(path);
        if (cut)
            m_cut.append(path);
    }

    const QList<Request> &requests() const { return m_requests; }
    QList<Request> requestsFor(const QByteArray &path) const;
    void clearRequests() { m_requests.clear(); }

signals:
    void requestReceived(const HttpTestServer::Request &request);

private:
    struct Pending {
        QPointer<QTcpSocket> socket;
        QByteArray path;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QByteArray &path);

    QTcpServer m_server;
    QHash<QByteArray, Response> m_responses;
    QList<QByteArray> m_held;
    QList<QByteArray> m_cut;
    QList<Pending> m_pending;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Request> m_requests;
};
