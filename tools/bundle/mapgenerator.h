#pragma once

#include <QList>
#include <QPoint>
#include <QRandomGenerator>
#include <QRect>

// Generates the demo map from a seed: meadows and woods, a lake with rivers
// running in and out at the map's edges, a walled town with gates, dirt roads from the
// gates out across the land (bridged where they cross water) and a fenced
// farm field. The same seed always gives the same map.
class MapGenerator {
public:
    explicit MapGenerator(quint32 seed, int width = 256, int height = 256);

    void generate();

    int width() const { return m_width; }
    int height() const { return m_height; }
    QPoint start() const { return m_start; }
    QRect town() const { return m_town; }

    // Item type identifiers of a cell, bottom first: the ground, the edges of
    // neighbouring grounds spreading over it, then a plant, an object and a
    // loose item when the cell has them.
    QList<quint32> stack(int x, int y) const;
    // The ground lets one walk and nothing in the cell blocks.
    bool walkable(int x, int y) const;
    // Up to `count` walkable cells nearest to `from`, at least two cells apart.
    QList<QPoint> walkableNear(QPoint from, int count) const;

private:
    int index(int x, int y) const { return y * m_width + x; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }
    quint32 groundAt(int x, int y) const;
    bool isFree(int x, int y) const; // grass, no path, nothing on it

    void placeTown();
    void placeLake();
    void placeRivers();
    void carveRiver(QPoint end);
    void placeBeaches();
    void buildTown();
    void placeHouse(int left, int top, int w, int h);
    void fillHouseBand(
        int left, int right, int bottom, int maxHeight, int avoidLeft, int avoidRight);
    void placeRoads();
    QList<QPoint> findPath(QPoint from, QPoint to) const;
    void layRoad(const QList<QPoint> &path);
    void placeFarm();
    void placeVegetation();
    void placeLooseItems();
    bool freeWalkable(int x, int y) const;
    void resolveWalls();

    QRandomGenerator m_rng;
    int m_width;
    int m_height;
    QRect m_town;
    QPoint m_start;
    QPoint m_lakeCentre;
    double m_lakeRadius = 0;
    QList<QPoint> m_gates; // the cell just outside each gate, where a road starts
    QList<quint32> m_ground;
    QList<quint32> m_decoration;
    QList<quint32> m_object;
    QList<quint32> m_loose;
    QList<bool> m_road; // dirt road or bridge laid by placeRoads
    QList<bool> m_wall; // town wall, resolved to face or top pieces at the end
    QList<bool> m_reserved; // town and field ground kept free of wild plants
    QList<double> m_pathNoise; // extra cost of a road through each cell
    QPoint m_island;
    QList<QPoint> m_riverMouths; // where the rivers meet the map's edge
};
