#pragma once

#include <QHostAddress>
#include <QTcpServer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Keeps a loopback port taken while no server listens on it, so that a
// connection to it is refused and nobody else can take it in the meantime.
// The socket is bound but never listens; it shares the port with a server
// that takes the port again through listenOn().
class PortHolder {
public:
    // Takes `port`, or a free one when 0.
    explicit PortHolder(quint16 port = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0)
            return;
        if (!shareable(m_fd) || !bindTo(m_fd, port)) {
            release();
            return;
        }
        sockaddr_in bound {};
        socklen_t length = sizeof bound;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&bound), &length) == 0)
            m_port = ntohs(bound.sin_port);
    }
    ~PortHolder() { release(); }
    PortHolder(const PortHolder &) = delete;
    PortHolder &operator=(const PortHolder &) = delete;

    bool isHeld() const { return m_fd >= 0 && m_port != 0; }
    quint16 port() const { return m_port; }

    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // Lets `server` listen on the held port, then lets go of it: the port
    // is never free in between.
    bool listenOn(QTcpServer &server)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        if (!shareable(fd) || !bindTo(fd, m_port) || ::listen(fd, SOMAXCONN) != 0
            || !server.setSocketDescriptor(fd)) {
            ::close(fd);
            return false;
        }
        release();
        return true;
    }

private:
    static bool shareable(int fd)
    {
        // The address too, as servers set it, so that connections of the
        // last server still closing do not keep the port from being taken.
        const int on = 1;
        return ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0
            && ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) == 0;
    }
    static bool bindTo(int fd, quint16 port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }

    int m_fd = -1;
    quint16 m_port = 0;
};
