#pragma once

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The map's zoom as the player chose it, kept for as long as the program
// runs and never stored. Its resting state is "fit": the page's own tile
// size, at which the chunk's inner cells fill the map area. Zooming in picks
// whole-pixel tile sizes above that, so fewer cells show around the
// character; sizes at or below the fitted one would need more cells than the
// chunk holds, leaving blank edges, and are skipped.
class MapZoom : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The chosen tile size in pixels; 0 for fit.
    Q_PROPERTY(int level READ level NOTIFY levelChanged)

public:
    explicit MapZoom(QObject *parent = nullptr);

    static const QList<int> &steps();
    // The next step above `current`, if it is also above `fitted`; 0 when
    // there is none.
    static int stepAbove(double fitted, double current);
    // The next step below `current` that is still above `fitted`; 0 (fit)
    // when there is none.
    static int stepBelow(double fitted, double current);
    // Where a view of `shownCells` cells starts within a chunk of
    // `chunkCells`, in cells: centred on the chunk, moved as far as needed to
    // keep the character's cell in view, and never closer than one cell to
    // the chunk's edge, so a one-cell scroll still finds cells to show.
    static double viewStart(int chunkCells, double shownCells, int playerCell);

    int level() const { return m_level; }

    // The tile size to draw with, given the fitted one.
    Q_INVOKABLE double tileSize(double fitted) const;
    Q_INVOKABLE void zoomIn(double fitted);
    Q_INVOKABLE void zoomOut(double fitted);
    Q_INVOKABLE void reset() { setLevel(0); }
    Q_INVOKABLE double viewStartFor(int chunkCells, double shownCells, int playerCell) const
    {
        return viewStart(chunkCells, shownCells, playerCell);
    }

signals:
    void levelChanged();

private:
    void setLevel(int level);

    int m_level = 0;
};
