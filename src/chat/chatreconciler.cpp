#include "chatreconciler.h"

#include <QElapsedTimer>
#include <QHash>

namespace {

qint64 monotonicMs()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

QString identity(const ChatMessageEntry &line)
{
    const QChar separator(0x1f);
    return line.channel + separator + line.senderName + separator + line.text + separator
        + line.serverStamp.value_or(QString());
}

// The server's time of a copy; invalid when it came without a usable one.
QDateTime serverTimeOf(const ChatMessageEntry &copy)
{
    return copy.serverStamp ? QDateTime::fromString(*copy.serverStamp, Qt::ISODateWithMs)
                            : QDateTime();
}

} // namespace

ChatReconciler::ChatReconciler(ChatMessageModel *model)
    : m_model(model)
    , m_clock(monotonicMs)
{
}

quint64 ChatReconciler::addEcho(const QString &channel, const QString &senderName,
    const QString &text, const QByteArray &requestBody)
{
    forgetSettled();
    ChatMessageEntry entry { channel, senderName, text, QDateTime::currentDateTime() };
    entry.delivery = ChatDelivery::Pending;
    const quint64 id = m_model->appendEntry(std::move(entry));
    m_echoes.insert(id, { m_clock(), m_newestServerTime, requestBody });
    return id;
}

std::optional<QByteArray> ChatReconciler::retry(quint64 id)
{
    const ChatMessageEntry *entry = m_model->entry(id);
    const auto echo = m_echoes.find(id);
    if (!entry || echo == m_echoes.end()
        || (entry->delivery != ChatDelivery::Failed && entry->delivery != ChatDelivery::Unknown))
        return std::nullopt;
    // The window starts again: a copy may follow this attempt.
    echo->attemptMs = m_clock();
    m_model->setDelivery(id, ChatDelivery::Pending);
    return echo->requestBody;
}

void ChatReconciler::sendFinished(
    quint64 id, Outcome outcome, const std::optional<ChatMessageEntry> &copy)
{
    const ChatMessageEntry *entry = m_model->entry(id);
    // A server copy that came first already showed the line arrived,
    // whatever the reply says.
    if (!entry || entry->delivery != ChatDelivery::Pending)
        return;
    if (outcome == Outcome::Failed) {
        m_model->setDelivery(id, ChatDelivery::Failed);
        return;
    }
    // The backend may have taken it; a copy arriving later settles that.
    if (outcome == Outcome::Unknown) {
        m_model->setDelivery(id, ChatDelivery::Unknown);
        return;
    }
    // The reply's own account of the line names it for later inbox fetches;
    // the echo stays open for the push, which may spell the time differently.
    const bool sameLine = copy && copy->channel == entry->channel
        && copy->senderName == entry->senderName && copy->text == entry->text
        && serverTimeOf(*copy).isValid();
    if (sameLine) {
        m_model->confirm(id, *copy->serverStamp, copy->timestamp, false);
        noteServerTime(*copy);
    } else {
        m_model->setDelivery(id, ChatDelivery::Sent);
    }
}

void ChatReconciler::receivePushed(ChatMessageEntry copy)
{
    forgetSettled();
    // The same line listed by the inbox or named by the send reply first is
    // delivered by this push; one already pushed is repeated by it.
    quint64 listed = 0;
    bool repeated = false;
    m_model->forEachEntry([&](const ChatMessageEntry &held) {
        if (!held.sameServerLine(copy))
            return;
        if (!held.pushed && !listed)
            listed = held.id;
        repeated = repeated || held.pushed;
    });
    if (listed) {
        m_model->markPushed(listed);
        if (m_echoes.contains(listed))
            confirmEcho(listed, copy, Road::Push);
        return;
    }
    if (const quint64 id = matchEcho(copy, Road::Push)) {
        confirmEcho(id, copy, Road::Push);
        return;
    }
    // Only a copy with the server's time names a line: without one, two
    // lines with the same words may well be two lines.
    if (repeated && serverTimeOf(copy).isValid())
        return;
    copy.pushed = true;
    copy.delivery = ChatDelivery::Sent;
    append(std::move(copy));
}

void ChatReconciler::receiveInbox(const QList<ChatMessageEntry> &lines)
{
    forgetSettled();
    // The inbox is a window on the server's recent lines: whatever it lists
    // that is held already (as often as it is held) is the same line again,
    // and whatever the server wrote before the oldest line held has been
    // shown and let go by the bounded history.
    QHash<QString, int> held;
    QDateTime oldestHeld;
    m_model->forEachEntry([&](const ChatMessageEntry &entry) {
        if (!entry.serverStamp)
            return;
        ++held[identity(entry)];
        const QDateTime time = serverTimeOf(entry);
        if (time.isValid() && (!oldestHeld.isValid() || time < oldestHeld))
            oldestHeld = time;
    });
    QHash<QString, int> listed;
    for (const ChatMessageEntry &line : lines) {
        const QString key = identity(line);
        if (++listed[key] <= held.value(key))
            continue;
        const QDateTime time = serverTimeOf(line);
        if (time.isValid() && oldestHeld.isValid() && time < oldestHeld)
            continue;
        if (const quint64 id = matchEcho(line, Road::Listing)) {
            confirmEcho(id, line, Road::Listing);
            continue;
        }
        ChatMessageEntry entry = line;
        entry.pushed = false;
        entry.delivery = ChatDelivery::Sent;
        append(std::move(entry));
    }
}

int ChatReconciler::trackedEchoes()
{
    forgetSettled();
    return int(m_echoes.size());
}

quint64 ChatReconciler::matchEcho(const ChatMessageEntry &copy, Road road) const
{
    const qint64 now = m_clock();
    const QDateTime serverTime = serverTimeOf(copy);
    for (auto it = m_echoes.cbegin(); it != m_echoes.cend(); ++it) {
        const ChatMessageEntry *echo = m_model->entry(it.key());
        if (!echo)
            continue;
        if (road == Road::Push) {
            // Each road delivers an echo once; the game link does so soon.
            if (echo->pushed || now - it->attemptMs > kEchoWindowMs)
                continue;
        } else {
            // A listing may come long after (a reconnection); a copy the
            // server wrote before the newest line it had sent us when we
            // sent this one is an earlier line with the same words.
            if (echo->serverStamp.has_value())
                continue;
            if (serverTime.isValid() && it->serverTimeAtSend.isValid()
                && serverTime < it->serverTimeAtSend)
                continue;
        }
        if (echo->channel != copy.channel || echo->senderName != copy.senderName
            || echo->text != copy.text)
            continue;
        return it.key();
    }
    return 0;
}

void ChatReconciler::confirmEcho(quint64 id, const ChatMessageEntry &copy, Road road)
{
    // The copy's time as the server wrote it, when it wrote one.
    const QDateTime time = serverTimeOf(copy).isValid() ? copy.timestamp : QDateTime();
    m_model->confirm(id, copy.serverStamp.value_or(QString()), time, road == Road::Push);
    noteServerTime(copy);
    // Once pushed the echo has met every road that can bring it.
    if (road == Road::Push)
        m_echoes.remove(id);
}

void ChatReconciler::append(ChatMessageEntry line)
{
    noteServerTime(line);
    m_model->appendEntry(std::move(line));
}

void ChatReconciler::noteServerTime(const ChatMessageEntry &line)
{
    const QDateTime time = serverTimeOf(line);
    if (time.isValid() && (!m_newestServerTime.isValid() || time > m_newestServerTime))
        m_newestServerTime = time;
}

void ChatReconciler::forgetSettled()
{
    const qint64 now = m_clock();
    for (auto it = m_echoes.begin(); it != m_echoes.end();) {
        const ChatMessageEntry *entry = m_model->entry(it.key());
        // Kept while it may still be retried or met by a copy: an echo the
        // server has not named may yet be listed by an inbox.
        const bool settled = !entry
            || (entry->delivery == ChatDelivery::Sent && entry->serverStamp
                && now - it->attemptMs > kEchoWindowMs);
        it = settled ? m_echoes.erase(it) : std::next(it);
    }
}
