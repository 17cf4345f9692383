/*
 * Builds the client's QML window for benchmarks and drives it the way a player would.
 * prepareProcess must run before the application object exists and prepareApplication after it;
 * load then hands the backend to the engine and loads the compiled main page. Only after load
 * succeeds does item find anything: it searches the item tree under the window's content item
 * first, then the window's object children. showCharacterList and waitForStack act through those
 * named items. waitUntil and spin keep events, timers and frames running while the caller waits,
 * by using nested event loops.
 */
#include "pagehost.h"

#include "backend/clientapplication.h"
#include "backend/clientbackend.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

// Links the statically built QML plugin in, so the imports in main.qml resolve without a plugin
// file on disk.
Q_IMPORT_QML_PLUGIN(Tavra_ClientPlugin)

void PageHost::prepareProcess() { ClientApplication::prepareProcess(); }

void PageHost::prepareApplication() { ClientApplication::setUp(); }

PageHost::PageHost(ClientBackend *backend)
    : m_backend(backend)
{
}

bool PageHost::load()
{
    ClientApplication::prepareEngine(m_engine, *m_backend);
    // Always the compiled pages: the file tree the client prefers during
    // development would bypass the page list this executable was built with.
    m_engine.load(QUrl(QStringLiteral("qrc:/qml/main.qml"), QUrl::TolerantMode));
    // An empty root list means the QML failed to load.
    if (m_engine.rootObjects().isEmpty())
        return false;
    // The root object has to be a window; any other root type makes load return false.
    m_window = qobject_cast<QQuickWindow *>(m_engine.rootObjects().constFirst());
    return m_window != nullptr;
}

namespace {

// Pages pushed onto a StackView hang in the item tree, not always in the
// object tree below the window: look through both.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    // The search is depth-first in child order, and the first item with the name wins.
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

QQuickItem *PageHost::item(const char *objectName) const
{
    // Before load succeeds there is no window, so every lookup returns null.
    if (!m_window)
        return nullptr;
    const QString name = QString::fromLatin1(objectName);
    if (QQuickItem *found = findItem(m_window->contentItem(), name))
        return found;
    // This fallback finds named items that sit in the object tree but not under the content item.
    return m_window->findChild<QQuickItem *>(name);
}

bool PageHost::showCharacterList()
{
    QQuickItem *loginPage = item("loginPage");
    // Returns false when the page is absent or has no invokable loginSucceeded.
    if (!loginPage || !QMetaObject::invokeMethod(loginPage, "loginSucceeded"))
        return false;
    return waitForStack();
}

bool PageHost::waitForStack(int timeoutMs) const
{
    QQuickItem *stack = item("stack");
    if (!stack)
        return false;
    return waitUntil([stack] { return !stack->property("busy").toBool(); }, timeoutMs);
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    // done() is checked before the deadline, so it runs at least once even with a zero timeout.
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Each round runs a fresh nested loop for 5 ms, so queued signals, bindings and frames are
        // processed between checks.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void spin(int ms)
{
    QEventLoop loop;
    // A precise timer keeps the wait close to the requested milliseconds.
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
