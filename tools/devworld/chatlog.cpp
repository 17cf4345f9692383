/*
 * Keeps at most kKeptLines lines, dropping the oldest on post. An inbox is built by walking
 * backwards until kInboxSize visible lines are found, then reversing them to oldest first.
 */
#include "chatlog.h"

#include <algorithm>

void ChatLog::post(const ChatLine &line)
{
    m_lines.append(line);
    if (m_lines.size() > kKeptLines)
        m_lines.remove(0, m_lines.size() - kKeptLines);
    emit linePosted(line);
}

QList<ChatLine> ChatLog::inboxFor(int accountId) const
{
    QList<ChatLine> lines;
    for (auto it = m_lines.crbegin(); it != m_lines.crend() && lines.size() < kInboxSize; ++it) {
        if (it->visibleTo(accountId))
            lines.append(*it);
    }
    std::reverse(lines.begin(), lines.end());
    return lines;
}
