/*
 * Serves HTTP on loopback from its own thread. Paths registered with setAnswer get a fixed JSON
 * body. Any other path gets a chunked response that never ends, fed by a timer, and each such
 * response adds one to m_endless. start() copies the answers and the drip setting into the thread,
 * so setAnswer calls made after it do not reach the server.
 */
#include "endlesshttpserver.h"

#include <QEventLoop>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Reads one request at a time off a socket and answers it.
void serve(QTcpSocket *socket, const QHash<QByteArray, QByteArray> &answers, QAtomicInt *endless,
    bool drip)
{
    // One buffer per socket, shared across readyRead calls, so a request split over several reads
    // is put back together.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(
        socket, &QTcpSocket::readyRead, socket, [socket, buffer, answers, endless, drip] {
            *buffer += socket->readAll();
            const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            const QByteArray head = buffer->left(headerEnd);
            qsizetype length = 0;
            for (const QByteArray &line : head.split('\n')) {
                // The header name is matched without regard to case; 15 is the length of
                // "content-length:".
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // Waits for the full body, e.g. a 100-byte head with Content-Length 20 needs 124
            // bytes.
            if (buffer->size() < headerEnd + 4 + length)
                return;
            const QByteArray requestLine = head.left(head.indexOf('\r'));
            const QByteArray path = requestLine.split(' ').value(1);
            // Only this request is removed; bytes of a following request wait for the next
            // readyRead.
            buffer->remove(0, headerEnd + 4 + length);
            if (answers.contains(path)) {
                const QByteArray body = answers.value(path);
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                    + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                return;
            }
            endless->ref();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n");
            const int size = drip ? 8 : 64 * 1024;
            // Chunk sizes are hexadecimal, so 64 KiB is sent as "10000".
            const QByteArray chunk
                = QByteArray::number(size, 16) + "\r\n" + QByteArray(size, '[') + "\r\n";
            // About 20 MB a second: a fast link, from a sender that does not
            // take the client's own processor time, as a peer elsewhere would
            // not.
            auto *pace = new QTimer(socket);
            QObject::connect(pace, &QTimer::timeout, socket, [socket, chunk] {
                // Writes stop while four chunks are still unsent, which keeps the socket's backlog
                // bounded, and they stop for good once the socket disconnects.
                if (socket->state() == QAbstractSocket::ConnectedState
                    && socket->bytesToWrite() < 4 * chunk.size())
                    socket->write(chunk);
            });
            // The timer is the socket's child and goes with it.
            pace->start(drip ? 50 : 3);
        });
}

} // namespace

EndlessHttpServer::EndlessHttpServer() = default;

EndlessHttpServer::~EndlessHttpServer()
{
    // Ending the thread emits finished, which deletes the server in that thread.
    m_thread.quit();
    m_thread.wait();
}

void EndlessHttpServer::setAnswer(const QByteArray &path, const QByteArray &body)
{
    m_answers.insert(path, body);
}

bool EndlessHttpServer::start()
{
    QSemaphore ready;
    bool listening = false;
    // With no context object the slot runs directly in the started thread, so the server and its
    // sockets belong to it. The semaphore holds the caller until the listen result and the port
    // are set.
    QObject::connect(&m_thread, &QThread::started, [this, &ready, &listening] {
        auto *server = new QTcpServer;
        QObject::connect(&m_thread, &QThread::finished, server, &QObject::deleteLater);
        listening = server->listen(QHostAddress::LocalHost, 0);
        m_port = server->serverPort();
        // Copies, so the server thread never reads these members while they change.
        const auto answers = m_answers;
        QAtomicInt *endless = &m_endless;
        const bool drip = m_drip;
        QObject::connect(
            server, &QTcpServer::newConnection, server, [server, answers, endless, drip] {
                while (QTcpSocket *socket = server->nextPendingConnection())
                    serve(socket, answers, endless, drip);
            });
        ready.release();
    });
    m_thread.start();
    ready.acquire();
    return listening;
}

QString EndlessHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}
