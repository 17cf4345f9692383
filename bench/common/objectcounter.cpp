/*
 * Counts QObject creations and destructions by writing two functions into Qt's hook table and
 * chaining any hooks that were there before. install() saves the old entries, puts onAdd and
 * onRemove in their place, and does nothing on later calls. Each new or destroyed object bumps a
 * relaxed atomic, which created() and destroyed() read back.
 */
#include "objectcounter.h"

#include <QObject>

#include <atomic>

// Qt's hook table (declared in its private qhooks_p.h): entry 1 is the
// table's size, 3 is called for each new QObject, 4 for each destroyed one.
extern quintptr Q_CORE_EXPORT qtHookData[];

namespace {

constexpr int kHookDataSize = 1;
constexpr int kAddQObject = 3;
constexpr int kRemoveQObject = 4;

using ObjectHook = void (*)(QObject *);

std::atomic<quint64> g_created { 0 };
std::atomic<quint64> g_destroyed { 0 };
ObjectHook g_previousAdd = nullptr;
ObjectHook g_previousRemove = nullptr;
// Plain bool, so install() guards only against repeated calls, not against calls racing from two
// threads.
bool g_installed = false;

void onAdd(QObject *object)
{
    // Relaxed order is enough because only the totals are read. Any earlier hook still sees every
    // object afterwards.
    g_created.fetch_add(1, std::memory_order_relaxed);
    if (g_previousAdd)
        g_previousAdd(object);
}

void onRemove(QObject *object)
{
    g_destroyed.fetch_add(1, std::memory_order_relaxed);
    if (g_previousRemove)
        g_previousRemove(object);
}

} // namespace

bool ObjectCounter::install()
{
    if (g_installed)
        return true;
    // The size entry must exceed slot 4, or the remove slot is not part of this table. In that
    // case nothing is changed and the caller gets false.
    if (qtHookData[kHookDataSize] <= quintptr(kRemoveQObject))
        return false;
    g_previousAdd = reinterpret_cast<ObjectHook>(qtHookData[kAddQObject]);
    g_previousRemove = reinterpret_cast<ObjectHook>(qtHookData[kRemoveQObject]);
    qtHookData[kAddQObject] = reinterpret_cast<quintptr>(&onAdd);
    qtHookData[kRemoveQObject] = reinterpret_cast<quintptr>(&onRemove);
    g_installed = true;
    return true;
}

quint64 ObjectCounter::created() { return g_created.load(std::memory_order_relaxed); }

quint64 ObjectCounter::destroyed() { return g_destroyed.load(std::memory_order_relaxed); }
