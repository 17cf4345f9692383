/*
 * Installs a static handler on construction; it appends every message, under a mutex, to the
 * instance in s_current and then passes it on to the handler installed before. The destructor puts
 * that handler back. Lines are read back as copies taken under the same lock, so messages from
 * other threads may arrive at any time.
 */
#include "logcapture.h"

#include <QStringList>

LogCapture *LogCapture::s_current = nullptr;

LogCapture::LogCapture()
{
    s_current = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (LogCapture *self = s_current) {
        {
            QMutexLocker lock(&self->m_mutex);
            self->m_lines.append({ type, msg });
        }
        if (self->m_previous)
            self->m_previous(type, context, msg);
    }
}

QList<LogCapture::Line> LogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

QStringList LogCapture::texts(QtMsgType type) const
{
    QMutexLocker lock(&m_mutex);
    QStringList result;
    for (const Line &line : m_lines) {
        if (line.type == type)
            result.append(line.text);
    }
    return result;
}

bool LogCapture::contains(QtMsgType type, const QString &text) const
{
    return texts(type).contains(text);
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}
