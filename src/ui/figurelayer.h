#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

class PlayerFiguresModel;
class SpriteAtlas;

// Draws every other player's figure on the map as scene-graph nodes of one
// item: the class's sprite from the sprite atlas (mirrored when the figure
// faces left), or a circle where the class has none. A frame of a moving
// crowd only moves nodes; it creates no items, bindings or animations, so a
// town full of players costs little more than a few. The names are drawn by
// a FigureNames item above the player's own figure, from the places worked
// out here: stacked out of each other's way as NameLanes says, and kept
// inside the view so a name at its edge is shown whole.
class FigureLayer : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PlayerFiguresModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(SpriteAtlas *atlas READ atlas WRITE setAtlas NOTIFY atlasChanged)
    // The map chunk's origin: the world cell at the item's top left.
    Q_PROPERTY(int originX READ originX WRITE setOriginX NOTIFY originXChanged)
    Q_PROPERTY(int originY READ originY WRITE setOriginY NOTIFY originYChanged)
    Q_PROPERTY(qreal tileSize READ tileSize WRITE setTileSize NOTIFY tileSizeChanged)
    // Side of a figure's sprite; its name sits above it.
    Q_PROPERTY(qreal figureSize READ figureSize WRITE setFigureSize NOTIFY figureSizeChanged)
    // What the viewport shows, in the item's coordinates: names are kept
    // inside it.
    Q_PROPERTY(QRectF viewRect READ viewRect WRITE setViewRect NOTIFY viewRectChanged)
    // The player's own name, in the item's coordinates, placed before all
    // others; an empty rectangle reserves nothing.
    Q_PROPERTY(QRectF ownName READ ownName WRITE setOwnName NOTIFY ownNameChanged)
    Q_PROPERTY(QColor circleColor READ circleColor WRITE setCircleColor NOTIFY circleColorChanged)
    Q_PROPERTY(QFont nameFont READ nameFont WRITE setNameFont NOTIFY nameFontChanged)
    Q_PROPERTY(QColor nameColor READ nameColor WRITE setNameColor NOTIFY nameColorChanged)
    Q_PROPERTY(QColor nameOutline READ nameOutline WRITE setNameOutline NOTIFY nameOutlineChanged)

public:
    // A name's line, and how many lines a crowded name may rise.
    static constexpr qreal kNameLine = 16;
    static constexpr int kMaxNameLifts = 2;
    // Space between a figure's sprite top and its name's top.
    static constexpr qreal kNameSpace = 18;
    // How wide a name may grow, in tiles, before it is elided.
    static constexpr qreal kNameRoomTiles = 4;

    explicit FigureLayer(QQuickItem *parent = nullptr);
    ~FigureLayer() override;

    PlayerFiguresModel *model() const { return m_model; }
    void setModel(PlayerFiguresModel *model);
    SpriteAtlas *atlas() const { return m_atlas; }
    void setAtlas(SpriteAtlas *atlas);
    int originX() const { return m_originX; }
    void setOriginX(int x);
    int originY() const { return m_originY; }
    void setOriginY(int y);
    qreal tileSize() const { return m_tileSize; }
    void setTileSize(qreal size);
    qreal figureSize() const { return m_figureSize; }
    void setFigureSize(qreal size);
    QRectF viewRect() const { return m_viewRect; }
    void setViewRect(const QRectF &rect);
    QRectF ownName() const { return m_ownName; }
    void setOwnName(const QRectF &rect);
    QColor circleColor() const { return m_circleColor; }
    void setCircleColor(const QColor &color);
    QFont nameFont() const { return m_nameFont; }
    void setNameFont(const QFont &font);
    QColor nameColor() const { return m_nameColor; }
    void setNameColor(const QColor &color);
    QColor nameOutline() const { return m_nameOutline; }
    void setNameOutline(const QColor &color);

    // Plays the figures' motion up to now; called once a frame while some
    // figure moves.
    Q_INVOKABLE void advance();

    // What is drawn for the model's row, in the item's coordinates, as of
    // now: for tests and tools.
    Q_INVOKABLE int figureCount();
    // The sprite's (or circle's) rectangle; empty when the figure is not drawn.
    Q_INVOKABLE QRectF figureRect(int row);
    Q_INVOKABLE bool figureHasSprite(int row);
    Q_INVOKABLE bool figureMirrored(int row);
    // The name's rectangle and text as shown; an empty rectangle when the
    // name is left out.
    Q_INVOKABLE QRectF nameRect(int row);
    Q_INVOKABLE QString nameText(int row);
    // How many name pictures are kept: one per name shown, at most.
    Q_INVOKABLE int namePictureCount() const { return int(m_namePictures.size()); }

    // One drawn name: its picture (at the device's pixel ratio) and place.
    struct ShownName {
        QString text;
        QRectF rect;
    };
    const QList<ShownName> &shownNames() const { return m_shownNames; }
    QImage namePicture(const QString &text) const { return m_namePictures.value(text); }
    // Changes whenever the pictures are drawn anew.
    int namePictureGeneration() const { return m_namePictureGeneration; }

signals:
    void modelChanged();
    void atlasChanged();
    void originXChanged();
    void originYChanged();
    void tileSizeChanged();
    void figureSizeChanged();
    void viewRectChanged();
    void ownNameChanged();
    void circleColorChanged();
    void nameFontChanged();
    void nameColorChanged();
    void nameOutlineChanged();
    // The names moved or changed; FigureNames draws them again.
    void namesChanged();

protected:
    void updatePolish() override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    struct Figure {
        QRectF sprite; // empty: not drawn
        QRectF region; // in the atlas; null: a circle
        bool mirrored = false;
        QString name; // as shown, elided
        QRectF nameRect; // empty: left out
        qreal shownY = 0; // draw order: lower rows on top
    };

    bool compose(QSGNode *root);
    void onRowsChanged();
    void relayout();
    void rearrange();
    void layout();
    struct ElidedName {
        QString text;
        qreal width = 0; // with its outline
    };
    ElidedName elided(const QString &name);
    QImage paintName(const QString &text) const;
    void dropNamePictures();
    QRectF keptInView(QRectF name) const;
    const Figure *figureAt(int row);

    QPointer<PlayerFiguresModel> m_model;
    QPointer<SpriteAtlas> m_atlas;
    int m_originX = 0;
    int m_originY = 0;
    qreal m_tileSize = 32;
    qreal m_figureSize = 24;
    QRectF m_viewRect;
    QRectF m_ownName;
    QColor m_circleColor { 0xc9, 0xa2, 0x27 };
    QFont m_nameFont;
    QColor m_nameColor { Qt::white };
    QColor m_nameOutline { Qt::black };

    // Worked out on the GUI thread before each frame; the scene graph
    // reads them while the GUI thread waits.
    QList<Figure> m_figures;
    QList<qsizetype> m_drawOrder;
    QList<ShownName> m_shownNames;
    QImage m_circle;
    bool m_circleDirty = true;
    int m_circleGeneration = 0;
    // Lines each name is lifted by (NameLanes), decided when positions or
    // names change rather than every frame.
    QList<int> m_lifts;
    bool m_liftsDirty = true;
    bool m_layoutDirty = true;
    // Per name as given, its elided form at the current room; per elided
    // form, its picture.
    QHash<QString, ElidedName> m_elided;
    qreal m_elidedRoom = -1;
    QHash<QString, QImage> m_namePictures;
    qreal m_namePictureRatio = 1;
    int m_namePictureGeneration = 0;
};

// The names of a FigureLayer's figures, drawn where it placed them: a
// separate item so the names lie above every figure, the player's own too.
class FigureNames : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(FigureLayer *source READ source WRITE setSource NOTIFY sourceChanged)

public:
    explicit FigureNames(QQuickItem *parent = nullptr);

    FigureLayer *source() const { return m_layer; }
    void setSource(FigureLayer *layer);

signals:
    void sourceChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override;

private:
    bool compose(QSGNode *root, const QList<FigureLayer::ShownName> &names);

    QPointer<FigureLayer> m_layer;
};
