/*
 * Walks the character to a chosen cell one step at a time. walkTo plans a way with PathFinder over
 * a grid built from the chunk's cells, the walk rules and the refused cells, and followPath turns
 * the next cell into a direction; the sender asks readyForStep and reports each step with
 * stepSent. Answers, from the character or else the predictor, are matched in order against
 * pending steps, and an unchanged position marks a refusal that may close the cell and leads to a
 * retry or replan within small budgets. walkEnded comes on arrival, on running out of ways, on
 * cancel, or when a walk step goes unanswered too long.
 */
#include "mapwalker.h"

#include "config/inputlimits.h"
#include "models/gamecharacterdata.h"
#include "models/mapchunkmodel.h"
#include "pathfinder.h"
#include "steppredictor.h"

#include <QElapsedTimer>

#include <QVariantMap>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

// Positions come from the server and may lie anywhere in the int range:
// differences are taken in 64 bits.
bool adjacent(QPoint a, QPoint b)
{
    const qint64 dx = qint64(b.x()) - a.x();
    const qint64 dy = qint64(b.y()) - a.y();
    // The same cell is not adjacent; diagonals are, so (0,0) and (1,1) give true.
    return (dx != 0 || dy != 0) && std::abs(dx) <= 1 && std::abs(dy) <= 1;
}

} // namespace

MapWalker::MapWalker(QObject *parent)
    : QObject(parent)
{
    // m_now gives milliseconds since construction; sentAtMs and the first-refusal times are all on
    // this clock.
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    m_now = [elapsed] { return elapsed->elapsed(); };
    m_answerTimer.setSingleShot(true);
    connect(&m_answerTimer, &QTimer::timeout, this, &MapWalker::onWalkStepUnanswered);
}

void MapWalker::setStepDuration(int ms)
{
    // The duration sets both the unanswered-step deadline and the window in which a repeated
    // refusal is put down to bunching.
    ms = std::clamp(ms, InputLimits::kMinStepDurationMs, InputLimits::kMaxStepDurationMs);
    if (ms == m_stepDuration)
        return;
    m_stepDuration = ms;
    emit stepDurationChanged();
}

void MapWalker::setRules(const WalkRules &rules)
{
    if (rules == m_rules)
        return;
    m_rules = rules;
    emit rulesChanged();
}

void MapWalker::setChunk(MapChunkModel *chunk)
{
    if (chunk == m_chunk)
        return;
    m_chunk = chunk;
    emit chunkChanged();
}

void MapWalker::setCharacter(GameCharacterData *character)
{
    if (character == m_character)
        return;
    if (m_character)
        disconnect(m_character, nullptr, this, nullptr);
    m_character = character;
    // Pending steps were the old character's; matching the new one's answers against them would
    // misread refusals.
    m_pending.clear();
    if (character) {
        // The baseline for the first answer: an answer equal to the last reported position means
        // the step was refused.
        m_lastReported = QPoint(character->x(), character->y());
        // With a predictor the answers come through it, once it has settled.
        if (!m_predictor)
            connect(character, &GameCharacterData::positionReported, this,
                &MapWalker::onPositionReported);
    }
    emit characterChanged();
}

void MapWalker::setPredictor(StepPredictor *predictor)
{
    if (predictor == m_predictor)
        return;
    if (m_predictor)
        disconnect(m_predictor, nullptr, this, nullptr);
    // Only one source of answers stays connected, the predictor's or else the character's, so no
    // answer arrives twice.
    if (m_character)
        disconnect(m_character, nullptr, this, nullptr);
    m_predictor = predictor;
    if (predictor)
        connect(predictor, &StepPredictor::answered, this, &MapWalker::onPositionReported);
    else if (m_character)
        connect(m_character, &GameCharacterData::positionReported, this,
            &MapWalker::onPositionReported);
    emit predictorChanged();
}

// Where the next step starts: the cell the picture has run ahead to.
QPoint MapWalker::position() const
{
    if (m_predictor)
        return QPoint(m_predictor->predictedX(), m_predictor->predictedY());
    return m_character ? QPoint(m_character->x(), m_character->y()) : QPoint();
}

WalkGrid MapWalker::grid() const
{
    if (!m_chunk)
        return {};
    const int width = std::clamp(m_chunk->chunkWidth(), 0, InputLimits::kMaxChunkSide);
    const int height = std::clamp(m_chunk->chunkHeight(), 0, InputLimits::kMaxChunkSide);
    WalkGrid grid(QPoint(m_chunk->originX(), m_chunk->originY()), width, height);
    const QList<QList<quint32>> &cells = m_chunk->cells();
    // Only cells both in the list and in the grid's area are read; a zero width gives no cells, so
    // the modulo below never divides by zero.
    const qsizetype known = std::min(cells.size(), qsizetype(width) * height);
    for (qsizetype i = 0; i < known; ++i) {
        const int column = int(i % width);
        const int row = int(i / width);
        // The grid ends where the int range does; cells past it stay closed.
        if (column >= grid.width() || row >= grid.height())
            continue;
        const QPoint cell = grid.cellAt(column, row);
        // Open only if the rules allow standing on the cell's items and no refusal has closed it.
        grid.setOpen(cell, m_rules.canStandOn(cells.at(i)) && !m_refused.contains(cell));
    }
    return grid;
}

QList<QPoint> MapWalker::plan(QPoint from, QPoint goal) const
{
    return PathFinder::findPath(grid(), from, goal);
}

QVariantList MapWalker::pathTo(int x, int y) const
{
    QVariantList result;
    for (const QPoint cell : plan(position(), QPoint(x, y)))
        result.append(
            QVariantMap { { QStringLiteral("x"), cell.x() }, { QStringLiteral("y"), cell.y() } });
    return result;
}

bool MapWalker::walkTo(int x, int y)
{
    // Without a character or a way, any walk in progress is cancelled and nothing starts.
    const QList<QPoint> path = m_character ? plan(position(), QPoint(x, y)) : QList<QPoint>();
    if (path.isEmpty()) {
        cancel();
        return false;
    }
    m_path = path;
    m_refusalReplans = 0;
    m_refusalRetries = 0;
    m_detourReplans = 0;
    const bool targetMoved = m_target != QPoint(x, y);
    m_target = QPoint(x, y);
    if (targetMoved)
        emit targetChanged();
    if (!m_walking) {
        m_walking = true;
        emit walkingChanged();
    }
    followPath();
    return true;
}

void MapWalker::cancel()
{
    if (m_walking)
        finish(false);
}

bool MapWalker::readyForStep() const
{
    // A direction must be set; with a predictor its canSend decides, otherwise only one step may
    // be in flight.
    if (!m_walking || m_direction == QPoint())
        return false;
    if (m_predictor)
        return m_predictor->canSend();
    return m_pending.isEmpty();
}

void MapWalker::stepSent(int dx, int dy)
{
    const QPoint delta(std::clamp(dx, -1, 1), std::clamp(dy, -1, 1));
    if (delta == QPoint())
        return;
    // The queue is bounded: the oldest step is dropped to make room.
    if (m_pending.size() >= kMaxPendingSteps)
        m_pending.removeFirst();
    // byWalk marks steps sent during a walk, so only their refusals end or redirect it.
    m_pending.append({ delta, m_now(), m_walking });
    watchWalkStep();
    // Shown ahead onto the way: the next step can follow before the answer.
    if (m_walking && m_predictor && !m_path.isEmpty() && position() == m_path.first()) {
        // position() already shows the sent step here, so the reached head is dropped and the next
        // cell aimed at before the answer comes.
        m_path.removeFirst();
        followPath();
    }
}

// The timer follows the oldest step of the walk still waiting for its answer.
void MapWalker::watchWalkStep()
{
    const auto waiting = std::find_if(
        m_pending.cbegin(), m_pending.cend(), [](const PendingStep &s) { return s.byWalk; });
    if (!m_walking || waiting == m_pending.cend()) {
        m_answerTimer.stop();
        return;
    }
    // The deadline runs from that step's send time, so later steps do not push it back.
    const qint64 limit
        = std::max<qint64>(qint64(kUnansweredStepTimes) * m_stepDuration, kUnansweredFloorMs);
    m_answerTimer.start(int(std::max<qint64>(0, waiting->sentAtMs + limit - m_now())));
}

void MapWalker::onWalkStepUnanswered()
{
    // The server has not taken the step up; waiting on would keep the walk,
    // and its marker, alive for ever.
    if (m_walking)
        finish(false);
}

void MapWalker::onPositionReported(int x, int y)
{
    const QPoint now(x, y);
    const QPoint before = m_lastReported;
    m_lastReported = now;

    const qint64 time = m_now();
    // Steps older than kAnswerTimeoutMs are taken as lost, so a late answer is not paired with
    // them.
    while (!m_pending.isEmpty() && time - m_pending.first().sentAtMs > kAnswerTimeoutMs)
        m_pending.removeFirst();

    // Each step is answered with a position, in the order they were sent.
    bool walkStepRefused = false;
    bool cellClosed = false;
    if (!m_pending.isEmpty()) {
        const PendingStep step = m_pending.takeFirst();
        if (now == before) {
            // A step off the edge of the range has no cell to remember.
            const std::optional<QPoint> target = stepFrom(before, step.delta);
            if (target && closesOnRefusal(*target)) {
                rememberRefusal(*target);
                cellClosed = true;
            }
            walkStepRefused = step.byWalk;
        }
    }
    forgetRefusal(now); // standing on it proves it open
    watchWalkStep();

    if (!m_walking)
        return;
    // Reaching the target ends the walk even while answers are still pending.
    if (now == m_target) {
        finish(true);
        return;
    }
    if (walkStepRefused) {
        // Separate budgets: a refusal that closed the cell counts against replans, one that left
        // it open against retries; either way the walk replans from where it stands.
        int &tries = cellClosed ? m_refusalReplans : m_refusalRetries;
        const int limit = cellClosed ? kReplansAfterRefusal : kRetriesAfterRefusal;
        if (tries >= limit || !replan(now))
            finish(false);
        else
            ++tries;
        return;
    }
    if (!m_pending.isEmpty())
        return; // more answers on their way; the last one tells where we are
    const qsizetype at = m_path.indexOf(now);
    if (at >= 0) {
        // A way A, B, C with the answer at B leaves just C.
        m_path.remove(0, at + 1);
        followPath();
    } else if (m_path.isEmpty() || !adjacent(now, m_path.first())) {
        // Off the way and not next to its head counts as a detour; next to the head the walk
        // carries on as it was.
        if (m_detourReplans >= kReplansAfterDetour || !replan(now))
            finish(false);
        else
            ++m_detourReplans;
    }
}

bool MapWalker::replan(QPoint from)
{
    const QList<QPoint> path = plan(from, m_target);
    if (path.isEmpty())
        return false;
    m_path = path;
    followPath();
    return true;
}

void MapWalker::followPath()
{
    if (m_path.isEmpty() || !adjacent(position(), m_path.first())) {
        // Not where the way starts (a step still unanswered): wait for it.
        setDirection(m_path.isEmpty() ? QPoint() : m_direction);
        return;
    }
    // Adjacent, so the difference is a single step whatever the positions.
    setDirection(QPoint(int(qint64(m_path.first().x()) - position().x()),
        int(qint64(m_path.first().y()) - position().y())));
}

void MapWalker::setDirection(QPoint direction)
{
    if (direction == m_direction)
        return;
    m_direction = direction;
    emit directionChanged();
}

void MapWalker::finish(bool arrived)
{
    // State is cleared before the signals, so their handlers already see the walk over.
    m_walking = false;
    m_answerTimer.stop();
    m_path.clear();
    setDirection(QPoint());
    emit walkingChanged();
    emit walkEnded(arrived);
}

// A refusal may only mean the step came too soon (a stalled link bunches
// steps) or someone stood there; such a cell must stay open.
bool MapWalker::closesOnRefusal(QPoint cell)
{
    // With flags, a refusal closes the cell unless the flags say it can be stood on; a cell
    // outside the chunk closes.
    if (m_rules.knowsFlags())
        return !flagsAllow(cell);
    const qint64 now = m_now();
    // Without flags, two refusals of one cell at least a step duration apart close it: with 200
    // ms, refusals at 1000 and 1150 ms keep it open, and one at 1250 ms closes it and drops the
    // record.
    for (qsizetype i = 0; i < m_firstRefusals.size(); ++i) {
        if (m_firstRefusals.at(i).first != cell)
            continue;
        if (now - m_firstRefusals.at(i).second < m_stepDuration)
            return false;
        m_firstRefusals.removeAt(i);
        return true;
    }
    if (m_firstRefusals.size() >= kMaxFirstRefusals)
        m_firstRefusals.removeFirst();
    m_firstRefusals.append({ cell, now });
    return false;
}

bool MapWalker::flagsAllow(QPoint cell) const
{
    if (!m_chunk)
        return false;
    const qint64 width = std::clamp(m_chunk->chunkWidth(), 0, InputLimits::kMaxChunkSide);
    const qint64 height = std::clamp(m_chunk->chunkHeight(), 0, InputLimits::kMaxChunkSide);
    // In 64 bits, so a cell far from the origin cannot overflow the subtraction.
    const qint64 column = qint64(cell.x()) - m_chunk->originX();
    const qint64 row = qint64(cell.y()) - m_chunk->originY();
    if (column < 0 || row < 0 || column >= width || row >= height)
        return false;
    const qint64 index = row * width + column;
    // The index is checked against the list, which may hold fewer cells than the chunk's area.
    return index < m_chunk->cells().size() && m_rules.canStandOn(m_chunk->cells().at(index));
}

void MapWalker::rememberRefusal(QPoint cell)
{
    if (m_refused.contains(cell))
        return;
    // Refused cells form a bounded queue; the oldest reopens when it is full.
    if (m_refusedOrder.size() >= kMaxRefusedCells)
        m_refused.remove(m_refusedOrder.takeFirst());
    m_refused.insert(cell);
    m_refusedOrder.append(cell);
    emit refusedCellsChanged();
}

void MapWalker::forgetRefusal(QPoint cell)
{
    // Standing on a cell also clears any pending first refusal of it.
    m_firstRefusals.removeIf([cell](const QPair<QPoint, qint64> &r) { return r.first == cell; });
    if (!m_refused.remove(cell))
        return;
    m_refusedOrder.removeOne(cell);
    emit refusedCellsChanged();
}
