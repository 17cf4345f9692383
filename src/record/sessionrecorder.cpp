/*
 * Records a live session into a file through a RecordingWriter, either on the calling thread or on
 * a low-priority thread when background writing is on. begin() starts a session in a holding state
 * that keeps records in memory, since the header needs the character's name; characterArrived()
 * opens the file, writes the held records and switches to writing. From then on each frame, step
 * or chat goes to the writer as a queued call, and end() waits for the writer to close the file.
 * The state runs through Off, Holding, Writing and Done, and begin() always ends whatever came
 * before.
 */
#include "sessionrecorder.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

using namespace Recording;

SessionRecorder::~SessionRecorder()
{
    // end() runs first so the close it waits for is done before the thread quits.
    end();
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
        // Made on this thread, moved to the writing one; it goes with the thread.
        m_threadContext.reset();
    }
}

void SessionRecorder::setWriteInBackground(bool on)
{
    if (on == bool(m_thread))
        return;
    // Switching either way ends a session being recorded, so a session never spans both modes.
    end();
    if (on) {
        m_thread = std::make_unique<QThread>();
        m_thread->setObjectName(QStringLiteral("SessionRecorder"));
        // Queued work runs on the thread of this context object, which is how onWriter() reaches
        // the writing thread.
        m_threadContext = std::make_unique<QObject>();
        m_threadContext->moveToThread(m_thread.get());
        m_thread->start(QThread::LowPriority);
    } else {
        m_thread->quit();
        m_thread->wait();
        m_threadContext.reset();
        m_thread.reset();
    }
}

template <typename Work> void SessionRecorder::onWriter(Work &&work, bool wait)
{
    if (!m_thread) {
        // Without a thread the work runs at once, so wait makes no difference.
        work();
        return;
    }
    // Queued calls to one object run in the order they were posted, which keeps records in order;
    // a blocking call returns only after this and every earlier call ran.
    QMetaObject::invokeMethod(m_threadContext.get(), std::forward<Work>(work),
        wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void SessionRecorder::setFile(const QString &path)
{
    m_file = path;
    // A new file may be used by the next session.
    m_fileUsed = false;
}

void SessionRecorder::setDirectory(const QString &path) { m_directory = path; }

void SessionRecorder::begin(qint64 characterId)
{
    end();
    if (!enabled())
        return;
    // With a single file and no directory only the first session is recorded, so a later one does
    // not overwrite it.
    if (m_directory.isEmpty() && m_fileUsed) {
        qInfo() << "SessionRecorder: this session is not recorded;" << m_file
                << "holds the first one";
        m_state = State::Done;
        return;
    }
    m_state = State::Holding;
    m_characterId = characterId;
    // Wall time for the header; record times come from m_clock, started here, so held records
    // share one timeline with later ones.
    m_startTimeMs = QDateTime::currentMSecsSinceEpoch();
    m_clock.start();
    // A reconnection noticed before this begin() is not carried over.
    m_markPending = false;
}

void SessionRecorder::characterArrived(const QString &name, int stepTimeMs)
{
    if (m_state != State::Holding)
        return;
    Header header;
    header.clientVersion = m_clientVersion;
    header.startTimeMs = m_startTimeMs;
    header.characterId = m_characterId;
    header.characterName = name;
    header.stepTimeMs = quint32(stepTimeMs);
    const QString path = pathFor(name);
    if (m_directory.isEmpty())
        m_fileUsed = true;
    bool opened = false;
    if (!path.isEmpty()) {
        const qint64 limit = m_sizeLimit;
        onWriter(
            [this, path, header, limit, &opened] {
                m_writer.setSizeLimit(limit);
                opened = m_writer.open(path, header);
            },
            true);
    }
    // Failure, including an empty path from pathFor(), ends the session as Done and drops the held
    // records.
    if (!opened) {
        m_state = State::Done;
        m_held.clear();
        m_heldBytes = 0;
        return;
    }
    qInfo() << "SessionRecorder: recording to" << path;
    m_path = path;
    m_state = State::Writing;
    // Queued ahead of every later add(), so the held records land first, in their recorded order.
    onWriter([this, held = std::move(m_held)] {
        for (const Record &record : held)
            m_writer.append(record.kind, record.timeUs, record.bytes);
    });
    m_held.clear();
    m_heldBytes = 0;
}

void SessionRecorder::newLink()
{
    // The mark waits for the next frame, so it is written just before the first frame of the new
    // link.
    if (active())
        m_markPending = true;
}

void SessionRecorder::frame(QByteArrayView payload)
{
    if (!active())
        return;
    if (m_markPending) {
        m_markPending = false;
        add(Kind::Reconnected, {});
    }
    add(Kind::ServerFrame, payload.toByteArray());
}

void SessionRecorder::step(int dx, int dy)
{
    if (active())
        add(Kind::StepSent, stepPayload(dx, dy));
}

void SessionRecorder::chat(const QString &channel, const QString &text)
{
    if (active())
        add(Kind::ChatSent, chatPayload(channel, text));
}

void SessionRecorder::add(Kind kind, QByteArray payload)
{
    // Every record takes its time from m_clock here, not from the writer's clock, whether held or
    // written.
    const quint64 timeUs = quint64(m_clock.nsecsElapsed() / 1000);
    if (m_state == State::Writing) {
        const qint64 size = payload.size();
        // Only payload bytes are counted; the writing thread subtracts each record's size once
        // written, so the count is what still waits.
        if (m_thread && m_queuedBytes.load(std::memory_order_relaxed) > kMaxQueuedBytes) {
            qWarning() << "SessionRecorder: recording stopped; writing" << m_path
                       << "cannot keep up with the server";
            // end() leaves the state Off; Done is set after it.
            end();
            m_state = State::Done;
            return;
        }
        m_queuedBytes += size;
        onWriter([this, kind, timeUs, size, payload = std::move(payload)] {
            m_writer.append(kind, timeUs, payload);
            m_queuedBytes -= size;
        });
        return;
    }
    // Counted before the check, so the record that crosses kMaxHeldBytes is refused too, along
    // with every held one.
    m_heldBytes += payload.size();
    if (m_held.size() >= kMaxHeldRecords || m_heldBytes > kMaxHeldBytes) {
        qWarning() << "SessionRecorder: this session is not recorded; the server sent"
                   << m_held.size() << "frames without the character";
        m_held.clear();
        m_heldBytes = 0;
        m_state = State::Done;
        return;
    }
    m_held.append({ kind, timeUs, std::move(payload) });
}

void SessionRecorder::end()
{
    // Waits until everything queued is written, so the file is whole when
    // the session is over.
    if (m_state == State::Writing)
        onWriter([this] { m_writer.close(); }, true);
    // Held records of a session that never got its character are dropped with it.
    m_held.clear();
    m_heldBytes = 0;
    m_markPending = false;
    m_state = State::Off;
}

QString SessionRecorder::pathFor(const QString &name) const
{
    if (m_directory.isEmpty())
        return m_file;
    QDir dir(m_directory);
    // mkpath(".") makes the directory together with any missing parents.
    if (!dir.mkpath(QStringLiteral("."))) {
        qWarning() << "SessionRecorder: cannot make the directory" << m_directory;
        return {};
    }
    const QString stem
        = fileNameFor(name, m_characterId, QDateTime::fromMSecsSinceEpoch(m_startTimeMs, Qt::UTC));
    // Two sessions of one character within a second get a file each.
    QString path = dir.filePath(stem + QStringLiteral(".tavrarec"));
    // Example: stem.tavrarec taken, then stem-2, stem-3 and so on up to stem-999; if all exist the
    // last name is returned and opening replaces that file.
    for (int n = 2; QFileInfo::exists(path) && n < 1000; ++n)
        path = dir.filePath(stem + QStringLiteral("-%1.tavrarec").arg(n));
    return path;
}

QString SessionRecorder::fileNameFor(
    const QString &characterName, qint64 characterId, const QDateTime &startUtc)
{
    QString stem;
    for (const QChar c : characterName) {
        // The cap counts the stem before trimming, so a trimmed stem can come out shorter.
        if (stem.size() >= kMaxFileNameStem)
            break;
        const bool safe = c.isLetterOrNumber() || c == u'-' || c == u'_';
        // Runs of anything else (separators, dots, spaces, controls) become
        // one '_'.
        if (safe)
            stem.append(c);
        else if (!stem.endsWith(u'_'))
            stem.append(u'_');
    }
    // Leading '_' and '-' go, but only trailing '_', so a name ending in '-' keeps it.
    while (stem.startsWith(u'_') || stem.startsWith(u'-'))
        stem.remove(0, 1);
    while (stem.endsWith(u'_'))
        stem.chop(1);
    // Example: " Ann.. Lee!" becomes "_Ann_Lee_" and then "Ann_Lee"; a name of only symbols falls
    // back to the character id.
    if (stem.isEmpty())
        stem = QStringLiteral("character-%1").arg(characterId);
    // The start is converted to UTC so the name does not depend on the machine's time zone.
    return stem + u'-' + startUtc.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}
