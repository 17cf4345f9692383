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
    m_echoes.insert(id, { m_clock(), QDateTime::currentDateTime(), requestBody });
    return id;
}

std::optional<QByteArray> ChatReconciler::retry(quint64 id)
{
    const ChatMessageEntry *entry = m_model->entry(id);
    const auto echo = m_echoes.find(id);
    if (!entry || entry->delivery != ChatDelivery::Failed || echo == m_echoes.end())
        return std::nullopt;
    // The window starts again: a copy may follow this attempt.
    echo->attemptMs = m_clock();
    echo->attemptTime = QDateTime::currentDateTime();
    m_model->setDelivery(id, ChatDelivery::Pending);
    return echo->requestBody;
}

void ChatReconciler::sendFinished(
    quint64 id, bool delivered, const std::optional<ChatMessageEntry> &copy)
{
    const ChatMessageEntry *entry = m_model->entry(id);
    // A server copy that came first already showed the line arrived,
    // whatever the reply says.
    if (!entry || entry->delivery != ChatDelivery::Pending)
        return;
    if (!delivered) {
        m_model->setDelivery(id, ChatDelivery::Failed);
        return;
    }
    // The reply's own account of the line names it for later inbox fetches;
    // the echo stays open for the push, which may spell the time differently.
    const bool sameLine = copy && copy->channel == entry->channel
        && copy->senderName == entry->senderName && copy->text == entry->text
        && serverTimeOf(*copy).isValid();
    if (sameLine)
        m_model->confirm(id, *copy->serverStamp, copy->timestamp, false);
    else
        m_model->setDelivery(id, ChatDelivery::Sent);
}

void ChatReconciler::receivePushed(ChatMessageEntry copy)
{
    forgetSettled();
    // The same line listed by the inbox or named by the send reply first.
    for (const ChatMessageEntry &held : m_model->entries()) {
        if (!held.pushed && held.sameServerLine(copy)) {
            m_model->markPushed(held.id);
            if (m_echoes.contains(held.id))
                confirmEcho(held.id, copy, Road::Push);
            return;
        }
    }
    if (const quint64 id = matchEcho(copy, Road::Push)) {
        confirmEcho(id, copy, Road::Push);
        return;
    }
    copy.pushed = true;
    copy.delivery = ChatDelivery::Sent;
    append(std::move(copy));
}

void ChatReconciler::receiveInbox(const QList<ChatMessageEntry> &lines)
{
    forgetSettled();
    // The inbox is a window on the server's recent lines: whatever it lists
    // that is held already (as often as it is held) is the same line again.
    QHash<QString, int> held;
    for (const ChatMessageEntry &entry : m_model->entries()) {
        if (entry.serverStamp)
            ++held[identity(entry)];
    }
    QHash<QString, int> listed;
    for (const ChatMessageEntry &line : lines) {
        const QString key = identity(line);
        if (++listed[key] <= held.value(key))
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

quint64 ChatReconciler::matchEcho(const ChatMessageEntry &copy, Road road) const
{
    const qint64 now = m_clock();
    const QDateTime serverTime = serverTimeOf(copy);
    for (auto it = m_echoes.cbegin(); it != m_echoes.cend(); ++it) {
        const ChatMessageEntry *echo = m_model->entry(it.key());
        if (!echo || now - it->attemptMs > kEchoWindowMs)
            continue;
        // Each road delivers an echo once.
        if (road == Road::Push ? echo->pushed : echo->serverStamp.has_value())
            continue;
        if (echo->channel != copy.channel || echo->senderName != copy.senderName
            || echo->text != copy.text)
            continue;
        // A line the server wrote long before or after this attempt is an
        // earlier or later one with the same words.
        if (serverTime.isValid() && qAbs(it->attemptTime.secsTo(serverTime)) > kClockSkewSecs)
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
    // Once pushed the echo has met every road that can bring it.
    if (road == Road::Push)
        m_echoes.remove(id);
}

void ChatReconciler::append(ChatMessageEntry line)
{
    m_model->appendEntry(std::move(line));
    // The oldest row may have left with an echo of its own.
    if (!m_echoes.isEmpty() && m_model->rowOf(m_echoes.firstKey()) < 0)
        forgetSettled();
}

void ChatReconciler::forgetSettled()
{
    const qint64 now = m_clock();
    for (auto it = m_echoes.begin(); it != m_echoes.end();) {
        const ChatMessageEntry *entry = m_model->entry(it.key());
        // Kept while it may still be retried or met by its copy.
        const bool settled = !entry
            || (entry->delivery == ChatDelivery::Sent && now - it->attemptMs > kEchoWindowMs);
        it = settled ? m_echoes.erase(it) : std::next(it);
    }
}
