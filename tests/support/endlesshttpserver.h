#pragma once

#include <QAtomicInt>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QThread>

// An HTTP server on loopback, in a thread of its own, that answers the
// paths it was given with their bodies and every other path with a chunked
// body that never ends, at the pace of a fast link. Being in its own thread, it
// streams like a hostile peer on another machine would, not only when the
// client's thread lets it.
class EndlessHttpServer {
public:
    EndlessHttpServer();
    ~EndlessHttpServer();

    // Set before start(): `path` is answered "200 OK" with `body`.
    void setAnswer(const QByteArray &path, const QByteArray &body);
    // Set before start(): the endless bodies come a few bytes at a time, a
    // drip that never ends, instead of as fast as a link carries them.
    void setDrip(bool on) { m_drip = on; }
    // Listens on 127.0.0.1, port chosen by the system; false on failure.
    bool start();
    QString baseUrl() const;
    // Requests for endless bodies so far.
    int endlessRequests() const { return m_endless.loadRelaxed(); }

private:
    QThread m_thread;
    QHash<QByteArray, QByteArray> m_answers;
    quint16 m_port = 0;
    bool m_drip = false;
    QAtomicInt m_endless;
};
