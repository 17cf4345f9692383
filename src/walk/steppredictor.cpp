#include "steppredictor.h"

#include "config/inputlimits.h"
#include "models/gamecharacterdata.h"
#include "models/mapchunkmodel.h"
#include "walkgrid.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// Steps are at most 16 unanswered, whatever the page does: answers go to
// them in order, and a peer that never answers must not grow the list.
constexpr int kMaxRecorded = 16;

qreal tiles(QPointF d) { return std::max(std::abs(d.x()), std::abs(d.y())); }

} // namespace

StepPredictor::StepPredictor(QObject *parent)
    : QObject(parent)
{
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    m_clock = [elapsed] { return elapsed->elapsed(); };
    m_answerTimer.setSingleShot(true);
    connect(&m_answerTimer, &QTimer::timeout, this, &StepPredictor::dropOverdue);
}

void StepPredictor::setRules(const WalkRules &rules)
{
    if (rules == m_rules)
        return;
    m_rules = rules;
    emit rulesChanged();
}

void StepPredictor::setChunk(MapChunkModel *chunk)
{
    if (chunk == m_chunk)
        return;
    m_chunk = chunk;
    emit chunkChanged();
}

void StepPredictor::setCharacter(GameCharacterData *character)
{
    if (character == m_character)
        return;
    if (m_character)
        disconnect(m_character, nullptr, this, nullptr);
    m_character = character;
    clearPending();
    m_unscrolled = QPoint();
    m_orphanAnswers = 0;
    m_glideFrom = m_glideTo = QPointF();
    setLead(QPointF());
    setMoving(false);
    if (character) {
        connect(character, &GameCharacterData::positionReported, this,
            &StepPredictor::onPositionReported);
        connect(character, &GameCharacterData::xChanged, this, &StepPredictor::baseChanged);
        connect(character, &GameCharacterData::yChanged, this, &StepPredictor::baseChanged);
    }
    emit predictionChanged();
    emit baseChanged();
    emit characterChanged();
}

void StepPredictor::setStepDuration(int ms)
{
    ms = std::clamp(ms, InputLimits::kMinStepDurationMs, InputLimits::kMaxStepDurationMs);
    if (ms == m_stepDuration)
        return;
    m_stepDuration = ms;
    emit stepDurationChanged();
}

void StepPredictor::setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

// The character's data holds the server's position, also one that came with
// the character itself rather than as an answer.
QPoint StepPredictor::server() const
{
    return m_character ? QPoint(m_character->x(), m_character->y()) : QPoint();
}

// A server that places the character at the edge of the coordinate range
// while a confirmed step awaits its chunk must not take the base past it.
QPoint StepPredictor::base() const
{
    const QPoint at = server();
    const auto behind = [](int position, int unscrolled) {
        return int(std::clamp<qint64>(qint64(position) - unscrolled,
            std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    return QPoint(behind(at.x(), m_unscrolled.x()), behind(at.y(), m_unscrolled.y()));
}

QPoint StepPredictor::predicted() const
{
    return m_pending.isEmpty() ? server() : m_pending.last().to;
}

bool StepPredictor::isOpen(QPoint cell) const
{
    if (!m_chunk)
        return false;
    const qint64 width = std::clamp(m_chunk->chunkWidth(), 0, InputLimits::kMaxChunkSide);
    const qint64 height = std::clamp(m_chunk->chunkHeight(), 0, InputLimits::kMaxChunkSide);
    const qint64 column = qint64(cell.x()) - m_chunk->originX();
    const qint64 row = qint64(cell.y()) - m_chunk->originY();
    if (column < 0 || row < 0 || column >= width || row >= height)
        return false; // not on the map known now
    const qint64 index = row * width + column;
    const QList<QList<quint32>> &cells = m_chunk->cells();
    return index < cells.size() && m_rules.canStandOn(cells.at(index));
}

bool StepPredictor::canEnter(int dx, int dy) const
{
    const QPoint delta(std::clamp(dx, -1, 1), std::clamp(dy, -1, 1));
    if (delta == QPoint() || !canSend())
        return false;
    const std::optional<QPoint> to = stepFrom(predicted(), delta);
    return to && isOpen(*to);
}

bool StepPredictor::stepSent(int dx, int dy)
{
    const QPoint delta(std::clamp(dx, -1, 1), std::clamp(dy, -1, 1));
    if (delta == QPoint())
        return false;
    const bool shown = canEnter(delta.x(), delta.y());
    if (m_pending.size() >= kMaxRecorded)
        m_pending.removeFirst();
    const QPoint from = predicted();
    const QPoint to = shown ? from + delta : from;
    m_pending.append({ from, to, to - from, m_clock() });
    emit inFlightChanged();
    watchAnswers();
    if (!shown)
        return false;
    emit predictionChanged();
    // Each step ahead takes one step time, however far behind the lead is.
    tick();
    const QPoint at = base();
    const QPointF target(qint64(to.x()) - at.x(), qint64(to.y()) - at.y());
    glideTo(target, qint64(std::ceil(tiles(target - m_lead) * m_stepDuration)));
    return true;
}

void StepPredictor::onPositionReported(int x, int y)
{
    const QPoint now(x, y);
    // The character holds `now` already, so the prediction before it is
    // the pending steps' own.
    const QPoint before = m_pending.isEmpty() ? now : m_pending.last().to;
    const int inFlightBefore = inFlight();
    if (m_orphanAnswers > 0) {
        --m_orphanAnswers;
        emit predictionChanged();
        emit answered(x, y);
        return;
    }
    if (m_pending.isEmpty()) {
        emit predictionChanged(); // the server's own move; the map's scroll shows it
        emit answered(x, y);
        return;
    }
    tick();
    const Pending step = m_pending.takeFirst();
    if (now == step.to) {
        // Confirmed: nothing moves until the chunk moves the origin, which
        // rebases the lead (takeShownShift).
        m_unscrolled += step.delta;
        emit baseChanged();
        watchAnswers();
    } else {
        // Steps confirmed before this one still await their chunk, so the
        // base stays where it is.
        const bool wasRefused = now == step.from;
        m_orphanAnswers = int(m_pending.size());
        clearPending();
        returnToServer();
        if (wasRefused)
            emit refused();
    }
    if (inFlight() != inFlightBefore)
        emit inFlightChanged();
    if (predicted() != before)
        emit predictionChanged();
    emit answered(x, y);
}

void StepPredictor::dropOverdue()
{
    if (m_pending.isEmpty())
        return;
    const qint64 limit
        = std::max<qint64>(qint64(kUnansweredStepTimes) * m_stepDuration, kUnansweredFloorMs);
    if (m_clock() - m_pending.first().sentAtMs < limit) {
        watchAnswers();
        return;
    }
    const QPoint before = predicted();
    clearPending();
    m_orphanAnswers = 0; // not coming either
    emit inFlightChanged();
    tick();
    returnToServer();
    if (predicted() != before)
        emit predictionChanged();
}

void StepPredictor::watchAnswers()
{
    if (m_pending.isEmpty()) {
        m_answerTimer.stop();
        return;
    }
    const qint64 limit
        = std::max<qint64>(qint64(kUnansweredStepTimes) * m_stepDuration, kUnansweredFloorMs);
    const qint64 due = m_pending.first().sentAtMs + limit - m_clock();
    m_answerTimer.start(int(std::clamp<qint64>(due, 0, limit)));
}

void StepPredictor::clearPending()
{
    m_pending.clear();
    m_answerTimer.stop();
}

void StepPredictor::returnToServer()
{
    const QPointF target(m_unscrolled);
    if (tiles(m_lead - target) > kSnapBeyondTiles) {
        m_glideFrom = m_glideTo = target;
        setLead(target);
        setMoving(false);
        return;
    }
    glideTo(target, kGlideBackMs);
}

void StepPredictor::glideTo(QPointF target, qint64 durationMs)
{
    m_glideFrom = m_lead;
    m_glideTo = target;
    m_glideStartMs = m_clock();
    m_glideEndMs = m_glideStartMs + std::max<qint64>(0, durationMs);
    if (durationMs <= 0 || m_lead == target) {
        setLead(target);
        setMoving(false);
        return;
    }
    setMoving(true);
}

void StepPredictor::tick()
{
    if (!m_moving)
        return;
    const qint64 now = m_clock();
    if (now >= m_glideEndMs) {
        setLead(m_glideTo);
        setMoving(false);
        return;
    }
    const qreal f = qreal(now - m_glideStartMs) / qreal(m_glideEndMs - m_glideStartMs);
    setLead(m_glideFrom + (m_glideTo - m_glideFrom) * std::clamp<qreal>(f, 0, 1));
}

bool StepPredictor::takeShownShift(Qt::Orientation axis, int delta)
{
    const bool horizontal = axis == Qt::Horizontal;
    int &unscrolled = horizontal ? m_unscrolled.rx() : m_unscrolled.ry();
    const int caughtUp = unscrolled;
    const bool shown = delta != 0 && caughtUp == delta;
    if (caughtUp == 0)
        return shown;
    // The base moves to the server's position, and the lead with it, so the
    // picture stays where it is: the origin's own move is what it shows.
    unscrolled = 0;
    const auto rebase = [&](QPointF &p) { (horizontal ? p.rx() : p.ry()) -= caughtUp; };
    rebase(m_lead);
    rebase(m_glideFrom);
    rebase(m_glideTo);
    emit baseChanged();
    emit leadChanged();
    return shown;
}

bool StepPredictor::takeShownShiftX(int delta) { return takeShownShift(Qt::Horizontal, delta); }

bool StepPredictor::takeShownShiftY(int delta) { return takeShownShift(Qt::Vertical, delta); }

void StepPredictor::setLead(QPointF lead)
{
    if (lead == m_lead)
        return;
    m_lead = lead;
    emit leadChanged();
}

void StepPredictor::setMoving(bool moving)
{
    if (moving == m_moving)
        return;
    m_moving = moving;
    emit movingChanged();
}
