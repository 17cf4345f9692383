#pragma once

#include <QObject>
#include <QQmlApplicationEngine>

#include <functional>

class ClientBackend;
class QQuickItem;
class QQuickWindow;

// The client's window built as src/app/main.cpp builds it, from the pages
// compiled into this executable, plus the moves a player makes through them.
class PageHost {
public:
    // The process environment the client sets before the application object
    // exists (frames start at once after an update request, as in the client).
    static void prepareProcess();
    // Name, version, style and font, as the client sets them before anything
    // else; needs the application object.
    static void prepareApplication();

    explicit PageHost(ClientBackend *backend);

    // Publishes the backend and loads qrc:/qml/main.qml; false when no window
    // came of it.
    bool load();
    QQuickWindow *window() const { return m_window; }
    QQmlApplicationEngine &engine() { return m_engine; }
    QQuickItem *item(const char *objectName) const;

    // What the login page does after a successful login: the character list
    // is pushed, ready to push the game page when the game connects.
    bool showCharacterList();
    // Until the stack has finished its transitions; false on time-out.
    bool waitForStack(int timeoutMs = 5000) const;

private:
    ClientBackend *m_backend;
    QQmlApplicationEngine m_engine;
    QQuickWindow *m_window = nullptr;
};

// Runs the event loop until `done` holds or the time is up; returns `done()`.
bool waitUntil(const std::function<bool()> &done, int timeoutMs);
// Runs the event loop for that long.
void spin(int ms);
