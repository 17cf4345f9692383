/*
 * Generates a tile map procedurally from a seed, keeping parallel per-cell layers indexed row by
 * row: ground id, decoration, object and loose item, plus road, wall and reserved flags. generate
 * runs the placement steps in a fixed order, and each step reads what earlier ones left. The
 * town's reserved ring steers the lake, the lake seeds the rivers, water shapes the beaches, the
 * town's gates anchor the roads, roads draw the farms, and vegetation fills whatever cells are
 * still empty. Every random choice is drawn from the one generator seeded in the constructor, so a
 * seed and size reproduce a map, while reordering steps or draws changes it. stack, walkable and
 * walkableNear then read the finished layers to draw cells and to place things.
 */
#include "mapgenerator.h"

#include "catalog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

using namespace demo;

namespace {

// Smooth random values on a coarse lattice, for shapes that wander: woods,
// flower patches, the lake's shore, the roads' bends.
class ValueNoise {
public:
    // Allocates one uniform random value per lattice corner. Two extra columns and rows let
    // interpolation at the far edge still find a right and lower neighbour; for example, width 200
    // with cell 16 gives int(12.5)+2 = 14 columns.
    ValueNoise(QRandomGenerator &rng, int width, int height, double cell)
        : m_cell(cell)
        , m_cols(int(width / cell) + 2)
        , m_rows(int(height / cell) + 2)
    {
        m_values.resize(m_cols * m_rows);
        for (double &v : m_values)
            v = rng.generateDouble();
    }

    // Finds the lattice cell holding (x, y), eases the fractional offsets with smoothstep and
    // blends the four corner values bilinearly, so the result stays within the corners' 0..1
    // range. Example: cell 16 and x 24 give fx 1.5, x0 1 and smoothed tx 0.5, halfway between
    // columns 1 and 2.
    double at(double x, double y) const
    {
        const double fx = x / m_cell, fy = y / m_cell;
        // Clamping the cell index here, and the offset inside smooth, makes points past the
        // lattice or at negative coordinates take the edge value instead of reading out of range.
        const int x0 = std::clamp(int(fx), 0, m_cols - 2);
        const int y0 = std::clamp(int(fy), 0, m_rows - 2);
        const auto smooth = [](double t) {
            t = std::clamp(t, 0.0, 1.0);
            return t * t * (3 - 2 * t);
        };
        const double tx = smooth(fx - x0), ty = smooth(fy - y0);
        const auto v = [this](int cx, int cy) { return m_values[cy * m_cols + cx]; };
        const double top = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * tx;
        const double bottom = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * tx;
        return top + (bottom - top) * ty;
    }

private:
    double m_cell;
    int m_cols;
    int m_rows;
    QList<double> m_values;
};

// Three octaves of value noise, 0..1 with most values near the middle.
class Fbm {
public:
    // The second and third lattices are twice and four times finer. Each draws its values from rng
    // in turn, so construction order changes the stream.
    Fbm(QRandomGenerator &rng, int width, int height, double cell)
        : m_a(rng, width, height, cell)
        , m_b(rng, width, height, cell / 2)
        , m_c(rng, width, height, cell / 4)
    {
    }
    double at(double x, double y) const
    {
        // The weights sum to 1, so the result stays in 0..1. Averaging three independent values is
        // what pulls most results towards 0.5.
        return 0.55 * m_a.at(x, y) + 0.3 * m_b.at(x, y) + 0.15 * m_c.at(x, y);
    }
    // The same, spread over the whole 0..1 range, for thresholds.
    double spread(double x, double y) const
    {
        // Stretches the distance from 0.5 by 2.6, so at() 0.6 gives 0.76. Anything above about
        // 0.69 or below about 0.31 clamps to 1 or 0.
        return std::clamp(0.5 + (at(x, y) - 0.5) * 2.6, 0.0, 1.0);
    }

private:
    ValueNoise m_a, m_b, m_c;
};

// Returns a uniform integer with both ends included. bounded(n) yields 0..n-1, so between(-16, 16)
// draws from 33 values; hi must not be below lo.
int between(QRandomGenerator &rng, int lo, int hi)
{
    return lo + int(rng.bounded(quint32(hi - lo + 1)));
}

// True with probability p. A p of 1 or more always passes, and 0 or less never does.
bool chance(QRandomGenerator &rng, double p) { return rng.generateDouble() < p; }

// Fixed size of the walled town in cells. buildTown's street, lane, garden and house offsets are
// laid out against these numbers.
constexpr int kTownWidth = 44;
constexpr int kTownHeight = 36;

} // namespace

// Every layer gets one entry per cell, and index(x, y) addresses all layers alike. The map starts
// as open grass with nothing placed.
MapGenerator::MapGenerator(quint32 seed, int width, int height)
    : m_rng(seed)
    , m_width(width)
    , m_height(height)
{
    const int n = width * height;
    m_ground.fill(Grass, n);
    m_decoration.fill(0, n);
    m_object.fill(0, n);
    m_loose.fill(0, n);
    m_road.fill(false, n);
    m_wall.fill(false, n);
    m_reserved.fill(false, n);
}

// Order matters. placeFarm needs roads to sit beside, and findPath needs the gates from buildTown
// and the finished water to price bridges. resolveWalls runs after every step that writes objects.
void MapGenerator::generate()
{
    placeTown();
    placeLake();
    placeRivers();
    placeBeaches();
    buildTown();
    placeRoads();
    placeFarm();
    placeVegetation();
    placeLooseItems();
    resolveWalls();
}

// Returns 0 for cells off the map. Neighbour scans such as the lake smoothing and landNear treat
// that as neither water nor land.
quint32 MapGenerator::groundAt(int x, int y) const
{
    return inside(x, y) ? m_ground[index(x, y)] : 0;
}

// True only for plain grass inside the map with no road, reservation, wall, object or decoration.
// placeFarm uses this test to keep fields clear of everything else.
bool MapGenerator::isFree(int x, int y) const
{
    if (!inside(x, y))
        return false;
    const int i = index(x, y);
    return m_ground[i] == Grass && !m_road[i] && !m_reserved[i] && !m_wall[i] && !m_object[i]
        && !m_decoration[i];
}

void MapGenerator::placeTown()
{
    // Centre lies within 16 cells of the map centre in each direction.
    const int cx = m_width / 2 + between(m_rng, -16, 16);
    const int cy = m_height / 2 + between(m_rng, -16, 16);
    m_town = QRect(cx - kTownWidth / 2, cy - kTownHeight / 2, kTownWidth, kTownHeight);
    // Keep a clear ring around the walls too: fields and roads, not woods.
    const QRect keep = m_town.adjusted(-3, -3, 3, 3);
    // The ring keeps woods off the walls: placeVegetation puts no trees, bushes or rocks on
    // reserved grass, and findPath charges extra to cross it.
    for (int y = keep.top(); y <= keep.bottom(); ++y)
        for (int x = keep.left(); x <= keep.right(); ++x)
            if (inside(x, y))
                m_reserved[index(x, y)] = true;
}

// Picks a centre at a random bearing 55..80 cells from the town, requiring a margin from the map
// edge. It then grows a noisy ellipse of water and smooths it.
void MapGenerator::placeLake()
{
    // Off to one side of the town, never on it.
    const QPoint town = m_town.center();
    const QRect avoid = m_town.adjusted(-12, -12, 12, 12);
    // Radius 15..20; 17 or more also gets an island further down.
    m_lakeRadius = between(m_rng, 15, 20);
    for (int attempt = 0; attempt < 64; ++attempt) {
        const double angle = m_rng.generateDouble() * 2 * M_PI;
        const double distance = between(m_rng, 55, 80);
        const QPoint c(
            town.x() + int(std::cos(angle) * distance), town.y() + int(std::sin(angle) * distance));
        // The margin grows with the lake so the shore and its smoothing window stay on the map.
        // Radius 20 needs 32+14 = 46 cells from each edge.
        const int margin = int(m_lakeRadius * 1.6) + 14;
        if (c.x() < margin || c.y() < margin || c.x() >= m_width - margin
            || c.y() >= m_height - margin)
            continue;
        m_lakeCentre = c;
        break;
    }
    // No accepted centre can be (0,0), because the margin keeps it in from the edge. So isNull
    // here means all 64 attempts failed.
    if (m_lakeCentre.isNull())
        m_lakeCentre = QPoint(m_width / 5, m_height / 5);

    const Fbm shore(m_rng, m_width, m_height, 16);
    const int reach = int(m_lakeRadius * 1.7);
    for (int y = m_lakeCentre.y() - reach; y <= m_lakeCentre.y() + reach; ++y) {
        for (int x = m_lakeCentre.x() - reach; x <= m_lakeCentre.x() + reach; ++x) {
            if (!inside(x, y) || avoid.contains(x, y))
                continue;
            // Vertical distance counts 1.2 times, making the lake wider than tall. A cell is water
            // when d is under a threshold of 0.65..1.35 set by the noise. With radius 18, a cell
            // 18 to the east has d 1.0 and becomes water when the noise exceeds 0.5.
            const double d
                = std::hypot(x - m_lakeCentre.x(), (y - m_lakeCentre.y()) * 1.2) / m_lakeRadius;
            if (d < 0.65 + 0.7 * shore.at(x, y))
                m_ground[index(x, y)] = Water;
        }
    }
    // Two rounds of majority smoothing take off single-cell spits and holes.
    for (int round = 0; round < 2; ++round) {
        // Counts are read from the previous round's ground and written to a copy. That way, cells
        // changed in a round don't sway their neighbours' vote in that same round.
        QList<quint32> next = m_ground;
        for (int y = m_lakeCentre.y() - reach; y <= m_lakeCentre.y() + reach; ++y) {
            for (int x = m_lakeCentre.x() - reach; x <= m_lakeCentre.x() + reach; ++x) {
                if (!inside(x, y) || avoid.contains(x, y))
                    continue;
                int water = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        water += groundAt(x + dx, y + dy) == Water;
                // Takes a majority of the 3x3 block, the cell itself included: 5 of 9 makes water.
                // Off-map neighbours count as not water.
                next[index(x, y)] = water >= 5 ? Water : Grass;
            }
        }
        m_ground = next;
    }
    // A small wooded island when the lake is big enough to hold one.
    if (m_lakeRadius >= 17) {
        // The island centre is shifted up to 3 cells across and 2 down. The disc dx*dx+dy*dy <= 10
        // covers 37 cells, reaching three cells out along the axes.
        m_island = m_lakeCentre + QPoint(between(m_rng, -3, 3), between(m_rng, -2, 2));
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                if (dx * dx + dy * dy <= 10)
                    m_ground[index(m_island.x() + dx, m_island.y() + dy)] = Grass;
    }
}

void MapGenerator::placeRivers()
{
    // The lake drains to the map edge away from the town and is fed from the
    // edge farther from the town across that, so the two rivers and the lake
    // cut the land in two and some road has to bridge them.
    const QPoint away = m_lakeCentre - m_town.center();
    // Places a river end within 30 cells of the lake's row or column along the chosen edge. The
    // clamp below pulls it back onto the map if that overshoots.
    const auto along = [&](int centre) { return centre + between(m_rng, -30, 30); };
    QPoint out, in;
    // When the lake lies mainly east or west of the town, the outflow leaves by that side edge and
    // the inflow by the top or bottom edge on the lake's side. Otherwise the two roles swap.
    if (std::abs(away.x()) > std::abs(away.y())) {
        out = QPoint(away.x() > 0 ? m_width - 1 : 0, along(m_lakeCentre.y()));
        in = QPoint(along(m_lakeCentre.x()), away.y() > 0 ? m_height - 1 : 0);
    } else {
        out = QPoint(along(m_lakeCentre.x()), away.y() > 0 ? m_height - 1 : 0);
        in = QPoint(away.x() > 0 ? m_width - 1 : 0, along(m_lakeCentre.y()));
    }
    // Mouths are recorded so placeRoads can tell which edges a river reaches.
    for (QPoint end : { out, in }) {
        end.setX(std::clamp(end.x(), 0, m_width - 1));
        end.setY(std::clamp(end.y(), 0, m_height - 1));
        m_riverMouths.append(end);
        carveRiver(end);
    }
}

// Starts at the lake centre and steps towards end. The walk stops once it leaves the map, or after
// three times the map width of steps.
void MapGenerator::carveRiver(QPoint end)
{
    // A meandering walk from the lake towards `end`, two cells wide.
    const Fbm bend(m_rng, m_width, m_height, 12);
    QPointF p = m_lakeCentre;
    double heading = std::atan2(end.y() - p.y(), end.x() - p.x());
    const QRect avoid = m_town.adjusted(-8, -8, 8, 8);
    for (int step = 0; step < m_width * 3; ++step) {
        const double target = std::atan2(end.y() - p.y(), end.x() - p.x());
        double turn = target - heading;
        // Wraps the turn into -pi..pi so the river turns the short way. Target 3.0 with heading
        // -3.0 gives 6.0, which wraps to about -0.28.
        while (turn > M_PI)
            turn -= 2 * M_PI;
        while (turn < -M_PI)
            turn += 2 * M_PI;
        // Turns 12% of the way to the target each step, plus a noise wobble of up to a quarter
        // radian either way. Short steps of 0.7 leave no gaps between stamped cells.
        heading += 0.12 * turn + (bend.at(p.x(), p.y()) - 0.5) * 0.5;
        p += QPointF(std::cos(heading), std::sin(heading)) * 0.7;
        const int x = int(std::lround(p.x())), y = int(std::lround(p.y()));
        if (!inside(x, y))
            break;
        // Stamps a 2x2 block. Within 8 cells of the town the walk goes on but stamps nothing.
        for (const QPoint d : { QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1) }) {
            const QPoint c(x + d.x(), y + d.y());
            if (inside(c.x(), c.y()) && !avoid.contains(c))
                m_ground[index(c.x(), c.y())] = Water;
        }
    }
}

// Turns every non-water cell within one or two cells (square window) of any water into sand,
// rivers included.
void MapGenerator::placeBeaches()
{
    const Fbm wide(m_rng, m_width, m_height, 10);
    // Writes to a copy, so new sand never feeds the scan; the scan looks only for water in any
    // case.
    QList<quint32> next = m_ground;
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            if (m_ground[index(x, y)] == Water)
                continue;
            // Sand next to all water, wider in places along the lake.
            const int reach = wide.at(x, y) > 0.55 ? 2 : 1;
            bool nearWater = false;
            for (int dy = -reach; dy <= reach && !nearWater; ++dy)
                for (int dx = -reach; dx <= reach && !nearWater; ++dx)
                    nearWater = groundAt(x + dx, y + dy) == Water;
            if (nearWater)
                next[index(x, y)] = Sand;
        }
    }
    m_ground = next;
}

// Rebuilds the whole town rect from grass, so anything earlier steps left inside it is replaced.
// cx is the rect's centre column. cy, 18 rows below the top, is the east-west street and the
// square's centre row.
void MapGenerator::buildTown()
{
    const int x0 = m_town.left(), x1 = m_town.right();
    const int y0 = m_town.top(), y1 = m_town.bottom();
    const int cx = m_town.center().x(), cy = y0 + 18;

    const auto setGround = [&](int x, int y, quint32 ground) { m_ground[index(x, y)] = ground; };
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            setGround(x, y, Grass);
            // The east-west walls are two cells deep: walkway and face.
            m_wall[index(x, y)] = x == x0 || x == x1 || y <= y0 + 1 || y >= y1 - 1;
        }
    }

    // Streets: cobbled main streets crossing at the square, dirt lanes.
    for (int y = y0 + 1; y <= y1; ++y)
        for (int x = cx - 1; x <= cx + 1; ++x)
            setGround(x, y, Cobbles);
    // The three-row east-west street runs right through the side walls at x0 and x1, where the
    // side gates open.
    for (int x = x0; x <= x1; ++x)
        for (int y = cy - 1; y <= cy + 1; ++y)
            setGround(x, y, Cobbles);
    // Two lanes, at rows 8-9 and 27-28 below the top, cross the main street without replacing its
    // cobbles.
    for (int x = x0 + 1; x < x1; ++x) {
        for (int y : { y0 + 8, y0 + 9, y0 + 27, y0 + 28 })
            if (m_ground[index(x, y)] != Cobbles)
                setGround(x, y, Dirt);
    }
    // The square spans cx-6..cx+6 and cy-4..cy+4, centred on the crossing.
    const QRect square(cx - 6, cy - 4, 13, 9);
    for (int y = square.top(); y <= square.bottom(); ++y)
        for (int x = square.left(); x <= square.right(); ++x)
            setGround(x, y, Cobbles);

    // Gates: south with its doors standing open, east and west plain.
    for (int x = cx - 1; x <= cx + 1; ++x) {
        // Clears both wall rows in the street's three columns to open the south gate. The gate
        // doors stand on the outer row at cx-1 and cx+1.
        m_wall[index(x, y1)] = false;
        m_wall[index(x, y1 - 1)] = false;
    }
    m_object[index(cx - 1, y1)] = GateLeft;
    m_object[index(cx + 1, y1)] = GateRight;
    for (int y = cy - 1; y <= cy + 1; ++y) {
        m_wall[index(x0, y)] = false;
        m_wall[index(x1, y)] = false;
    }
    for (const QPoint t : { QPoint(x0, y0), QPoint(x1, y0), QPoint(x0, y1), QPoint(x1, y1),
             QPoint(cx - 2, y1 - 1), QPoint(cx + 2, y1 - 1), QPoint(x0, cy - 2), QPoint(x0, cy + 2),
             QPoint(x1, cy - 2), QPoint(x1, cy + 2) })
        m_object[index(t.x(), t.y())] = Tower;
    // One point just outside each gate, in the order south, east, west. placeRoads reads them by
    // that position and starts roads from them.
    m_gates = { QPoint(cx, y1 + 1), QPoint(x1 + 1, cy), QPoint(x0 - 1, cy) };
    m_object[index(cx + 3, y1 + 2)] = Signpost;

    // The square: a well in the middle, market stalls with their wares,
    // lamps at the corners and benches.
    m_object[index(cx, cy)] = Well;
    m_object[index(cx - 4, cy - 3)] = StallRed;
    m_object[index(cx + 4, cy - 3)] = StallGreen;
    m_object[index(cx - 4, cy + 3)] = StallGreen;
    m_object[index(cx + 4, cy + 3)] = StallRed;
    m_object[index(cx - 5, cy - 3)] = Barrel;
    m_object[index(cx + 5, cy - 3)] = Crate;
    m_object[index(cx - 5, cy + 3)] = Sacks;
    m_object[index(cx + 5, cy + 3)] = Barrel;
    for (const QPoint l :
        { square.topLeft(), square.topRight(), square.bottomLeft(), square.bottomRight() })
        m_object[index(l.x(), l.y())] = LampPost;
    m_object[index(cx - 2, cy - 4)] = Bench;
    m_object[index(cx + 2, cy + 4)] = Bench;
    m_object[index(cx - 2, y1 - 2)] = LampPost;
    m_object[index(cx + 2, y1 - 2)] = LampPost;
    // Two rows south of the well. freeWalkable keeps loose items off this cell.
    m_start = QPoint(cx, cy + 2);

    // Houses along the north side of each street, their doors on it.
    fillHouseBand(x0 + 2, x1 - 2, y0 + 7, 6, cx - 2, cx + 2);
    fillHouseBand(x0 + 2, x1 - 2, cy - 2, 6, cx - 7, cx + 7);
    fillHouseBand(x0 + 2, x1 - 2, y0 + 26, 6, cx - 7, cx + 7);

    // Behind the south lane: kitchen gardens, fenced, with room to walk.
    for (const int left : { x0 + 3, cx + 4 }) {
        // Each garden is at most 14 columns wide. The left one stops four columns short of cx and
        // the right one three short of the east wall. Both reach down to the row above the south
        // wall's walkway.
        const int right = std::min(left + 13, (left < cx ? cx - 4 : x1 - 3));
        const int top = y0 + 30, bottom = y1 - 2;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) {
                setGround(x, y, Farmland);
                // Crops alternate every three columns by absolute x.
                m_decoration[index(x, y)] = (x / 3) % 2 ? Cabbages : Wheat;
            }
        // Fences go along the top row and both sides only; the bottom edge sits against the wall
        // rows.
        m_object[index(left - 1, top - 1)] = FenceNW;
        m_object[index(right + 1, top - 1)] = FenceNE;
        for (int x = left; x <= right; ++x)
            m_object[index(x, top - 1)] = (x == (left + right) / 2) ? 0u : quint32(FenceH);
        for (int y = top; y <= bottom; ++y) {
            m_object[index(left - 1, y)] = FenceV;
            m_object[index(right + 1, y)] = FenceV;
        }
    }

    // Town ground stays free of wild plants; gardens get a few of their own.
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const int i = index(x, y);
            // Only bare grass is considered: streets, gardens, houses, walls and placed objects
            // are skipped.
            if (m_ground[i] != Grass || m_object[i] || m_wall[i])
                continue;
            const bool byStreet = groundAt(x, y + 1) != Grass || groundAt(x, y - 1) != Grass
                || groundAt(x + 1, y) != Grass || groundAt(x - 1, y) != Grass;
            const double roll = m_rng.generateDouble();
            // Trees and bushes need grass on all four sides. A low roll on a cell beside a street
            // falls through to the flower branch instead. Half of all trees are OakRound, and the
            // rest split evenly between AppleTree and Bush.
            if (roll < 0.07 && !byStreet)
                m_object[i]
                    = chance(m_rng, 0.5) ? OakRound : (chance(m_rng, 0.5) ? AppleTree : Bush);
            else if (roll < 0.2)
                m_decoration[i] = FlowersRed + quint32(m_rng.bounded(4));
            else if (roll < 0.3)
                m_decoration[i] = Tuft;
        }
    }
}

// Packs houses left to right from a start offset of 0 or 1, with gaps of one or two cells, every
// bottom row on `bottom`. Stops when the next width would pass `right`.
void MapGenerator::fillHouseBand(
    int left, int right, int bottom, int maxHeight, int avoidLeft, int avoidRight)
{
    int x = left + between(m_rng, 0, 1);
    while (x <= right) {
        const int w = between(m_rng, 4, 6);
        if (x + w - 1 > right)
            break;
        // A house touching the avoided span is dropped, and the scan resumes two cells past the
        // span; the width already drawn is discarded.
        if (x + w - 1 >= avoidLeft && x <= avoidRight) {
            x = avoidRight + 2;
            continue;
        }
        // Heights run from 4 to maxHeight, grown upwards from the shared bottom row.
        const int h = between(m_rng, 4, maxHeight);
        placeHouse(x, bottom - h + 1, w, h);
        const int gap = between(m_rng, 1, 2);
        // Barrels, a crate or a bush between neighbours.
        if (gap >= 2 && x + w + 1 <= right) {
            const quint32 things[] = { Barrel, Crate, Bush, OakRound };
            m_object[index(x + w, bottom)] = things[m_rng.bounded(4)];
        }
        x += w + gap;
    }
}

// Covers a w by h block with dirt and house tiles: roof rows above and one wall row at the bottom
// holding the door. Roof ids are read as a 3x3 block from the top-left id (row offset 0, 3 or 6,
// plus side 0, 1 or 2), with the chimney at +9, so those ids must stay laid out that way.
void MapGenerator::placeHouse(int left, int top, int w, int h)
{
    const bool slate = chance(m_rng, 0.4);
    const quint32 roof = slate ? RoofSlateTopLeft : RoofRedTopLeft;
    // Chimney and door columns are drawn from 1..w-2, which keeps them off the side walls. Widths
    // from fillHouseBand are 4..6.
    const int chimney = between(m_rng, 1, w - 2);
    const int door = between(m_rng, 1, w - 2);
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const int i = index(left + col, top + row);
            m_ground[i] = Dirt;
            m_decoration[i] = 0;
            // 0 for the left column, 2 for the right column, 1 for anything between.
            const int side = col == 0 ? 0 : col == w - 1 ? 2 : 1;
            if (row == h - 1) {
                if (col == door)
                    m_object[i] = HouseDoor;
                else if (side != 1)
                    m_object[i] = side == 0 ? HouseWallLeft : HouseWallRight;
                else
                    m_object[i] = (col % 2 == door % 2) ? HouseWall : HouseWindow;
            } else if (row == 0) {
                m_object[i] = roof + quint32(side);
            } else if (row == h - 2) {
                m_object[i] = roof + 6 + quint32(side);
            } else {
                m_object[i] = roof + 3 + quint32(side);
                if (row == 1 && col == chimney)
                    m_object[i] = roof + 9;
            }
        }
    }
}

// Runs A* over the grid and returns the cells from `from` to `to` inclusive, or an empty list when
// `to` can't be reached. It reads m_pathNoise, so placeRoads must fill that first.
QList<QPoint> MapGenerator::findPath(QPoint from, QPoint to) const
{
    // Cheapest 8-connected route. Noise in the cost makes roads wander, water
    // costs as much as a bridge, and existing roads are cheap so roads join.
    const int n = m_width * m_height;
    QList<double> cost(n, std::numeric_limits<double>::infinity());
    QList<int> previous(n, -1);
    using Entry = std::pair<double, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    const int start = index(from.x(), from.y()), goal = index(to.x(), to.y());
    // Uses half the straight-line distance. A road step costs 0.5 per cell of distance, straight
    // or diagonal, and nothing costs less, so the estimate never exceeds the true cost.
    const auto estimate
        = [&](int x, int y) { return std::hypot(double(x - to.x()), double(y - to.y())) * 0.5; };
    cost[start] = 0;
    open.push({ estimate(from.x(), from.y()), start });
    // Neither the town nor the first ring outside it is entered. The start cell itself is never
    // tested, so a gate point in that ring can still begin a route.
    const QRect town = m_town.adjusted(-1, -1, 1, 1);
    while (!open.empty()) {
        const auto [f, current] = open.top();
        open.pop();
        if (current == goal)
            break;
        const int cx = current % m_width, cy = current / m_width;
        // Skips stale queue entries left behind when a cheaper cost for the cell was pushed later.
        if (f > cost[current] + estimate(cx, cy) + 1e-9)
            continue;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = cx + dx, ny = cy + dy;
                if ((dx == 0 && dy == 0) || !inside(nx, ny) || town.contains(nx, ny))
                    continue;
                const int ni = index(nx, ny);
                // Bridges run straight: no diagonal steps onto or off water.
                if (dx != 0 && dy != 0 && (m_ground[ni] == Water || m_ground[current] == Water))
                    continue;
                // Plain ground costs 1..7 by noise. A road replaces that with 0.5 and water with
                // 25; sand adds 1.5 and reserved cells add 3. Diagonal steps cost sqrt(2) times as
                // much.
                double step = 1.0 + 6.0 * m_pathNoise[ni];
                if (m_road[ni])
                    step = 0.5;
                else if (m_ground[ni] == Water)
                    step = 25.0;
                else if (m_ground[ni] == Sand)
                    step += 1.5;
                else if (m_reserved[ni])
                    step += 3.0;
                if (dx != 0 && dy != 0)
                    step *= M_SQRT2;
                if (cost[current] + step < cost[ni]) {
                    cost[ni] = cost[current] + step;
                    previous[ni] = current;
                    open.push({ cost[ni] + estimate(nx, ny), ni });
                }
            }
        }
    }
    QList<QPoint> path;
    // Walks back from the goal. If the goal was never reached, its previous is -1, the list holds
    // only the goal, and the first-cell test returns empty. When from equals to, the result is
    // just that one cell.
    for (int at = goal; at != -1; at = previous[at])
        path.prepend(QPoint(at % m_width, at / m_width));
    if (path.isEmpty() || path.first() != from)
        return {};
    return path;
}

// Marks each path cell and a partner cell as road, and clears objects and decorations there. Water
// becomes a bridge oriented along the step, existing bridges are left alone, and any other ground
// becomes dirt.
void MapGenerator::layRoad(const QList<QPoint> &path)
{
    // Two cells wide: each step's cell and one beside it, across the road on
    // a straight and along it on a diagonal, so the road never breaks.
    for (qsizetype k = 0; k < path.size(); ++k) {
        const QPoint p = path[k];
        // Takes the direction to the next cell, or for the last cell the direction from the one
        // before. A one-cell path gets (0,0), which counts as east-west.
        const QPoint d
            = k + 1 < path.size() ? path[k + 1] - p : p - path[std::max<qsizetype>(0, k - 1)];
        const bool eastWest = std::abs(d.x()) >= std::abs(d.y());
        QPoint beside;
        // On a diagonal such as (5,5) to (6,6), the partner is (6,5), which shares an edge with
        // the next cell. On a straight step, the partner sits in the next row for east-west steps
        // and the next column for north-south ones.
        if (d.x() != 0 && d.y() != 0)
            beside = QPoint(d.x(), 0);
        else
            beside = eastWest ? QPoint(0, 1) : QPoint(1, 0);
        for (const QPoint c : { p, p + beside }) {
            // Cells inside the town are left untouched, so roads stop at the gate.
            if (!inside(c.x(), c.y()) || m_town.contains(c))
                continue;
            const int i = index(c.x(), c.y());
            const quint32 g = m_ground[i];
            if (g == Water)
                m_ground[i] = eastWest ? BridgeEastWest : BridgeNorthSouth;
            else if (g != BridgeEastWest && g != BridgeNorthSouth)
                m_ground[i] = Dirt;
            m_road[i] = true;
            m_object[i] = 0;
            m_decoration[i] = 0;
        }
    }
}

void MapGenerator::placeRoads()
{
    // The noise is spread to 0..1 and stored per cell for findPath's step costs.
    const Fbm noise(m_rng, m_width, m_height, 14);
    m_pathNoise.resize(m_width * m_height);
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            m_pathNoise[index(x, y)] = noise.spread(x, y);

    // An exit on a map edge near `along`, moved off water.
    const auto edgePoint = [&](QPoint p) {
        // Clamps the point into the band two cells in from the edges. It then searches along that
        // edge, alternating to either side, and snaps to the outermost row or column. If the whole
        // edge is water it returns the clamped point, which is not on the edge. A corner point is
        // treated as lying on the top or bottom edge.
        p.setX(std::clamp(p.x(), 2, m_width - 3));
        p.setY(std::clamp(p.y(), 2, m_height - 3));
        for (int shift = 0; shift < m_width; ++shift) {
            for (const int s : { shift, -shift }) {
                const bool vertical = p.y() == 2 || p.y() == m_height - 3;
                QPoint q = p + (vertical ? QPoint(s, 0) : QPoint(0, s));
                if (vertical)
                    q.setY(p.y() == 2 ? 0 : m_height - 1);
                else
                    q.setX(p.x() == 2 ? 0 : m_width - 1);
                if (inside(q.x(), q.y()) && groundAt(q.x(), q.y()) != Water)
                    return q;
            }
        }
        return p;
    };
    // Each road names its edge by a target coordinate of 2 or size-3. Both edgePoint and the mouth
    // test below use that to recognise the edge.
    const QPoint south = m_gates[0], east = m_gates[1], west = m_gates[2];
    // South gate to the bottom edge, east gate to the right, west gate to the left, and a second
    // road from the east gate to the top edge.
    const QList<std::pair<QPoint, QPoint>> roads = {
        { south, QPoint(south.x() + between(m_rng, -40, 40), m_height - 3) },
        { east, QPoint(m_width - 3, east.y() + between(m_rng, -40, 40)) },
        { west, QPoint(2, west.y() + between(m_rng, -40, 40)) },
        { east, QPoint(east.x() + between(m_rng, -30, 30), 2) },
    };
    // A road to an edge a river runs off to leaves the map on whichever side
    // of the river makes it cross on a bridge.
    for (const auto &[from, to] : roads) {
        QPoint mouth(-1, -1);
        // Keeps the last recorded mouth that lies on the target's edge, if any.
        for (const QPoint m : std::as_const(m_riverMouths)) {
            if ((to.y() == 2 && m.y() == 0) || (to.y() == m_height - 3 && m.y() == m_height - 1)
                || (to.x() == 2 && m.x() == 0) || (to.x() == m_width - 3 && m.x() == m_width - 1))
                mouth = m;
        }
        const bool sameEdge = mouth.x() >= 0;
        // Roads are laid in list order, so later ones find earlier ones at road cost 0.5 and tend
        // to join them.
        QList<QPoint> path = findPath(from, edgePoint(to));
        if (sameEdge) {
            // When a river leaves by the same edge, tries an exit 20..35 cells to one side of its
            // mouth, then the other. It keeps the first route that crosses any water; if neither
            // does, the direct route stays.
            const int offset = between(m_rng, 20, 35);
            const bool alongX = to.y() == 2 || to.y() == m_height - 3;
            for (const int side : { -offset, offset }) {
                QPoint target = to;
                if (alongX)
                    target.setX(mouth.x() + side);
                else
                    target.setY(mouth.y() + side);
                const QList<QPoint> crossing = findPath(from, edgePoint(target));
                const bool bridged = std::any_of(crossing.cbegin(), crossing.cend(),
                    [&](QPoint c) { return m_ground[index(c.x(), c.y())] == Water; });
                if (bridged) {
                    path = crossing;
                    break;
                }
            }
        }
        layRoad(path);
    }

    // A road down to the lake, ending at a short wooden pier.
    QPoint shore;
    // Looks for the sand cell that is not already road, lies within Manhattan distance 2*radius of
    // the lake centre, and is nearest the town centre. Ties go to the first such cell in row
    // order.
    int best = std::numeric_limits<int>::max();
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            if (groundAt(x, y) != Sand || m_road[index(x, y)])
                continue;
            const int d = std::abs(x - m_lakeCentre.x()) + std::abs(y - m_lakeCentre.y());
            const int town = std::abs(x - m_town.center().x()) + std::abs(y - m_town.center().y());
            if (d < m_lakeRadius * 2 && town < best) {
                best = town;
                shore = QPoint(x, y);
            }
        }
    }
    // No qualifying sand means no lake road and no pier.
    if (best == std::numeric_limits<int>::max())
        return;
    // Picks the nearest gate by Manhattan distance. An unreachable shore gives an empty path, and
    // layRoad then lays nothing.
    QPoint gate = m_gates[0];
    for (const QPoint g : m_gates)
        if ((g - shore).manhattanLength() < (gate - shore).manhattanLength())
            gate = g;
    layRoad(findPath(gate, shore));
    // Across the rest of the beach, then out over the water on planks.
    const QPoint out = m_lakeCentre - shore;
    // The pier heads along whichever axis the lake centre is farther away on.
    const QPoint step = std::abs(out.x()) > std::abs(out.y()) ? QPoint(out.x() > 0 ? 1 : -1, 0)
                                                              : QPoint(0, out.y() > 0 ? 1 : -1);
    QPoint p = shore;
    int planks = 0;
    // Goes up to 16 cells out. Land before the water becomes dirt road and each water cell a
    // plank; the walk stops after 5 planks, at land past them, or at the map edge.
    for (int k = 0; k < 16 && planks < 5; ++k) {
        p += step;
        if (!inside(p.x(), p.y()))
            break;
        const int i = index(p.x(), p.y());
        if (m_ground[i] == Water) {
            m_ground[i] = step.x() != 0 ? BridgeEastWest : BridgeNorthSouth;
            m_decoration[i] = 0;
            ++planks;
        } else if (planks > 0) {
            break;
        } else {
            m_ground[i] = Dirt;
            m_object[i] = 0;
            m_decoration[i] = 0;
        }
        m_road[i] = true;
    }
}

void MapGenerator::placeFarm()
{
    // Fields near the roads a little way out of town, each fenced, with an
    // opening towards the south and a haystack by the gate.
    int placed = 0;
    // Makes up to 600 tries to place two fields. Each try draws a size and a top-left corner
    // within 34 cells of the town.
    for (int attempt = 0; attempt < 600 && placed < 2; ++attempt) {
        const int w = between(m_rng, 9, 13), h = between(m_rng, 6, 8);
        const QRect area = m_town.adjusted(-34, -34, 34, 34);
        const QRect field(between(m_rng, area.left(), area.right()),
            between(m_rng, area.top(), area.bottom()), w, h);
        const QRect fenced = field.adjusted(-1, -1, 1, 1);
        bool ok = true;
        // The fence ring and one more ring around it must all be free grass on the map. That extra
        // ring keeps fields apart and makes sure the haystack cell is inside the map and empty.
        for (int y = fenced.top() - 1; y <= fenced.bottom() + 1 && ok; ++y)
            for (int x = fenced.left() - 1; x <= fenced.right() + 1 && ok; ++x)
                ok = isFree(x, y);
        if (!ok)
            continue;
        bool nearRoad = false;
        // Requires some road cell within 6 cells of the fence.
        for (int y = fenced.top() - 6; y <= fenced.bottom() + 6 && !nearRoad; ++y)
            for (int x = fenced.left() - 6; x <= fenced.right() + 6 && !nearRoad; ++x)
                nearRoad = inside(x, y) && m_road[index(x, y)];
        if (!nearRoad)
            continue;

        // The first field grows wheat, the second cabbages.
        const quint32 crop = placed % 2 ? Cabbages : Wheat;
        for (int y = fenced.top(); y <= fenced.bottom(); ++y) {
            for (int x = fenced.left(); x <= fenced.right(); ++x) {
                const int i = index(x, y);
                // The whole fenced block is reserved, so vegetation stays off it and findPath
                // charges extra to cross it.
                m_reserved[i] = true;
                if (field.contains(x, y)) {
                    m_ground[i] = Farmland;
                    // Every third row left bare as a walkway between crops.
                    m_decoration[i] = (y - field.top()) % 3 == 2 ? 0 : crop;
                    continue;
                }
                const bool top = y == fenced.top(), bottom = y == fenced.bottom();
                const bool leftSide = x == fenced.left(), rightSide = x == fenced.right();
                if (top && leftSide)
                    m_object[i] = FenceNW;
                else if (top && rightSide)
                    m_object[i] = FenceNE;
                else if (bottom && leftSide)
                    m_object[i] = FenceSW;
                else if (bottom && rightSide)
                    m_object[i] = FenceSE;
                else if (top || bottom)
                    m_object[i] = FenceH;
                else
                    m_object[i] = FenceV;
            }
        }
        // Opens two cells in the bottom fence, at the field's centre column and the one to its
        // right. The haystack stands just right of the bottom-right corner post.
        const int gateX = field.center().x();
        m_object[index(gateX, fenced.bottom())] = 0;
        m_object[index(gateX + 1, fenced.bottom())] = 0;
        m_object[index(fenced.right() + 1, fenced.bottom())] = Haystack;
        ++placed;
    }
}

// Visits every cell outside the town that has no object or decoration yet, and by ground type may
// add water plants or pebbles. On grass it may place one object from a cascade of noise-driven
// chances, or else a ground decoration. Each noise field is built in turn from m_rng.
void MapGenerator::placeVegetation()
{
    const Fbm forest(m_rng, m_width, m_height, 40);
    const Fbm kind(m_rng, m_width, m_height, 30);
    const Fbm flowers(m_rng, m_width, m_height, 10);
    const Fbm colour(m_rng, m_width, m_height, 16);
    const Fbm rocks(m_rng, m_width, m_height, 18);
    const Fbm meadow(m_rng, m_width, m_height, 24);

    // True when any cell in the 3x3 block around (x, y) is road; trees and rocks keep this margin
    // from roads.
    const auto nearRoad = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (inside(x + dx, y + dy) && m_road[index(x + dx, y + dy)])
                    return true;
        return false;
    };
    // Off-map cells (groundAt 0) don't count as land, so water at the map edge can still take lily
    // pads.
    const auto landNear = [&](int x, int y, int reach) {
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                const quint32 g = groundAt(x + dx, y + dy);
                if (g != 0 && g != Water)
                    return true;
            }
        return false;
    };

    // The island's centre gets a tall pine, unless a later step changed that cell from grass.
    if (!m_island.isNull() && groundAt(m_island.x(), m_island.y()) == Grass)
        m_object[index(m_island.x(), m_island.y())] = PineTall;

    QList<bool> deepWood(m_width * m_height, false);
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            const int i = index(x, y);
            if (m_town.contains(x, y) || m_object[i] || m_decoration[i])
                continue;
            const quint32 g = m_ground[i];
            // Water touching land gets reeds at 20%. Lily pads, at 3.5%, appear only where no land
            // lies within two cells.
            if (g == Water) {
                if (landNear(x, y, 1)) {
                    if (chance(m_rng, 0.2))
                        m_decoration[i] = Reeds;
                } else if (!landNear(x, y, 2) && chance(m_rng, 0.035)) {
                    m_decoration[i] = LilyPad;
                }
                continue;
            }
            if (g == Dirt && m_road[i]) {
                if (chance(m_rng, 0.02))
                    m_decoration[i] = Pebbles;
                continue;
            }
            if (g == Sand) {
                if (chance(m_rng, 0.03))
                    m_decoration[i] = Pebbles;
                continue;
            }
            if (g != Grass)
                continue;

            // Woods thicken towards the map border: distance 0 from an edge adds 0.7, distance 7
            // adds 0.35, and 14 or more adds nothing.
            const int edge = std::min({ x, y, m_width - 1 - x, m_height - 1 - y });
            const double f = forest.spread(x, y) + (edge < 14 ? (14 - edge) / 14.0 * 0.7 : 0);
            // Recorded before any roll, so shade follows density rather than whether a tree was
            // actually planted.
            deepWood[i] = f > 0.7 && !m_reserved[i] && !nearRoad(x, y);
            if (!m_reserved[i] && !nearRoad(x, y)) {
                // Tree chance climbs from 0.5 at f 0.66 to certain at about 0.83; f 0.76 gives
                // 0.8.
                if (f > 0.66 && chance(m_rng, (f - 0.66) * 3 + 0.5)) {
                    const double k = kind.spread(x, y);
                    quint32 tree;
                    // Dead trees take 1.5%. Otherwise the kind noise picks pines above 0.6, Birch
                    // or OakRound below 0.3, and Oak or OakRound in between.
                    if (chance(m_rng, 0.015))
                        tree = DeadTree;
                    else if (k > 0.6)
                        tree = chance(m_rng, 0.5) ? Pine : PineTall;
                    else if (k < 0.3)
                        tree = chance(m_rng, 0.4) ? Birch : OakRound;
                    else
                        tree = chance(m_rng, 0.5) ? Oak : OakRound;
                    m_object[i] = tree;
                    continue;
                }
                if (f > 0.5 && chance(m_rng, 0.07)) {
                    m_object[i] = chance(m_rng, 0.3) ? BerryBush : Bush;
                    continue;
                }
                if (f > 0.45 && chance(m_rng, 0.03)) {
                    const quint32 grove[] = { Oak, OakRound, Birch };
                    m_object[i] = grove[m_rng.bounded(3)];
                    continue;
                }
                if (chance(m_rng, 0.004)) {
                    const quint32 lone[] = { Oak, OakRound, AppleTree, Bush };
                    m_object[i] = lone[m_rng.bounded(4)];
                    continue;
                }
                if (rocks.spread(x, y) > 0.75 && chance(m_rng, 0.1)) {
                    m_object[i] = chance(m_rng, 0.5) ? Boulder : Rock;
                    continue;
                }
                if (f > 0.62 && chance(m_rng, 0.03)) {
                    m_object[i] = chance(m_rng, 0.5) ? Stump : Log;
                    continue;
                }
            }
            // Reserved grass and unreserved cells that got no object reach these decorations;
            // mushrooms additionally need f above 0.6 and no reservation. For flowers, colour*4 is
            // capped at 3, so a spread of 1.0 still picks the fourth flower.
            if (f > 0.6 && !m_reserved[i] && chance(m_rng, 0.06))
                m_decoration[i] = Mushrooms;
            else if (flowers.spread(x, y) > 0.72 && chance(m_rng, 0.55))
                m_decoration[i] = FlowersRed + quint32(std::min(3.0, colour.spread(x, y) * 4.0));
            else if (meadow.spread(x, y) > 0.68 && chance(m_rng, 0.45))
                m_decoration[i] = TallGrass;
            else if (chance(m_rng, 0.1))
                m_decoration[i] = Tuft;
            else if (rocks.spread(x, y) > 0.6 && chance(m_rng, 0.04))
                m_decoration[i] = Pebbles;
        }
    }

    // Shade the floor where the wood is deep on every side, so the shade's
    // square edge stays under the crowns.
    for (int y = 0; y < m_height; ++y) {
        // Shade goes only where the whole 5x5 block is deep wood and on the map. It overwrites any
        // decoration already on that grass cell, while trees stay.
        for (int x = 0; x < m_width; ++x) {
            bool deep = true;
            for (int dy = -2; dy <= 2 && deep; ++dy)
                for (int dx = -2; dx <= 2 && deep; ++dx)
                    deep = inside(x + dx, y + dy) && deepWood[index(x + dx, y + dy)];
            if (deep && m_ground[index(x, y)] == Grass)
                m_decoration[index(x, y)] = ForestShade;
        }
    }
}

// Needs walkable, plus no object and no loose item, and rejects the start cell.
bool MapGenerator::freeWalkable(int x, int y) const
{
    if (!walkable(x, y) || QPoint(x, y) == m_start)
        return false;
    const int i = index(x, y);
    return !m_loose[i] && !m_object[i];
}

// Each item gets up to 400 random tries, and is skipped silently if none lands on a free walkable
// cell.
void MapGenerator::placeLooseItems()
{
    const auto drop = [&](quint32 item, const QRect &area) {
        for (int attempt = 0; attempt < 400; ++attempt) {
            const int x = between(m_rng, area.left(), area.right());
            const int y = between(m_rng, area.top(), area.bottom());
            if (inside(x, y) && freeWalkable(x, y)) {
                m_loose[index(x, y)] = item;
                return;
            }
        }
    };
    // Town items go in the town rect shrunk by one cell on each side; the rest go anywhere within
    // 30 cells of the town.
    const QRect town = m_town.adjusted(1, 1, -1, -1);
    for (const quint32 item : { Coins, Coins, Apple, Bread, PotionRed, PotionBlue, Key, Scroll })
        drop(item, town);
    const QRect around = m_town.adjusted(-30, -30, 30, 30);
    for (const quint32 item : { Sword, Shield, Bow, Staff, Apple, Chest })
        drop(item, around);
}

// Gives each wall-flagged cell dirt ground and, unless it holds a tower, a wall tile chosen from
// its vertical neighbours.
void MapGenerator::resolveWalls()
{
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            const int i = index(x, y);
            if (!m_wall[i])
                continue;
            m_ground[i] = Dirt;
            if (m_object[i] == Tower)
                continue;
            const bool wallBelow = inside(x, y + 1) && m_wall[index(x, y + 1)];
            const bool wallAbove = inside(x, y - 1) && m_wall[index(x, y - 1)];
            // No wall below makes a face, a wall below but none above makes a walkway, and walls
            // on both sides make a plain top. So the north wall's row y0 becomes walkway and y0+1
            // becomes face, while the inner cells of the side walls become tops.
            m_object[i] = !wallBelow ? WallFace : (wallAbove ? WallTop : WallWalk);
        }
    }
}

// Builds a cell's draw list from bottom to top: ground, then any edge overlays, then decoration,
// object and loose item, skipping zeros. Coordinates must be on the map.
QList<quint32> MapGenerator::stack(int x, int y) const
{
    const int i = index(x, y);
    const quint32 ground = m_ground[i];
    QList<quint32> cell { ground };

    // Which neighbouring grounds spread over this one, and with which edges.
    quint32 firstEdge = 0;
    bool (*spreads)(quint32) = nullptr;
    // Water takes shore edges from any land except bridges. Sand, dirt, cobbles and farmland take
    // grass edges; other grounds get none.
    if (ground == Water) {
        firstEdge = ShoreN;
        spreads = [](quint32 g) {
            return g != 0 && g != Water && g != BridgeEastWest && g != BridgeNorthSouth;
        };
    } else if (ground == Sand || ground == Dirt || ground == Cobbles || ground == Farmland) {
        firstEdge = GrassEdgeN;
        spreads = [](quint32 g) { return g == Grass; };
    }
    // Walls and houses cover their cell; nothing under them would show.
    const quint32 object = m_object[i];
    // Treats ids from WallFace to Tower and from RoofRedTopLeft to HouseDoor as covering, so those
    // ranges must stay contiguous in that order.
    const bool covered = (object >= WallFace && object <= Tower)
        || (object >= RoofRedTopLeft && object <= HouseDoor);
    if (spreads && !covered) {
        const auto from = [&](int dx, int dy) {
            // Edges never come from past the map's border.
            return inside(x + dx, y + dy) && spreads(m_ground[index(x + dx, y + dy)]);
        };
        const bool n = from(0, -1), e = from(1, 0), s = from(0, 1), w = from(-1, 0);
        const bool sides[] = { n, e, s, w };
        // Side edges are firstEdge+0..3 for north, east, south and west.
        for (quint32 k = 0; k < 4; ++k)
            if (sides[k])
                cell.append(firstEdge + k);
        // Corner pieces +4..7 (NE, SE, SW, NW) go only where the diagonal neighbour spreads but
        // neither adjoining side does, because side edges already reach that corner.
        if (from(1, -1) && !n && !e)
            cell.append(firstEdge + 4);
        if (from(1, 1) && !s && !e)
            cell.append(firstEdge + 5);
        if (from(-1, 1) && !s && !w)
            cell.append(firstEdge + 6);
        if (from(-1, -1) && !n && !w)
            cell.append(firstEdge + 7);
    }
    for (const quint32 id : { m_decoration[i], m_object[i], m_loose[i] })
        if (id)
            cell.append(id);
    return cell;
}

// Needs walkable ground, no blocking decoration, object or loose item, and no wall flag.
bool MapGenerator::walkable(int x, int y) const
{
    if (!inside(x, y))
        return false;
    const int i = index(x, y);
    if (!hasFlag(m_ground[i], tavra::ITEM_FLAG_WALKABLE))
        return false;
    for (const quint32 id : { m_decoration[i], m_object[i], m_loose[i] })
        if (id && hasFlag(id, tavra::ITEM_FLAG_BLOCKING))
            return false;
    return !m_wall[i];
}

// Scans square rings of growing radius 0..23 around from, each in row order. It collects walkable
// cells at least two apart from those already taken, until count are found; it may return fewer.
QList<QPoint> MapGenerator::walkableNear(QPoint from, int count) const
{
    QList<QPoint> found;
    for (int r = 0; r < 24 && found.size() < count; ++r) {
        for (int dy = -r; dy <= r && found.size() < count; ++dy) {
            for (int dx = -r; dx <= r && found.size() < count; ++dx) {
                // Only each ring's border cells are taken at each radius, so r 0 is from itself.
                if (std::max(std::abs(dx), std::abs(dy)) != r)
                    continue;
                const QPoint p = from + QPoint(dx, dy);
                if (!walkable(p.x(), p.y()))
                    continue;
                const bool apart = std::none_of(found.cbegin(), found.cend(), [&](QPoint q) {
                    return std::max(std::abs(q.x() - p.x()), std::abs(q.y() - p.y())) < 2;
                });
                if (apart)
                    found.append(p);
            }
        }
    }
    return found;
}
