#include "figurelayer.h"

#include "bundle/spriteatlas.h"
#include "models/playerfiguresmodel.h"
#include "ui/namelanes.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGTexture>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The outline around a name, as Text.Outline draws it: one pixel each way.
constexpr qreal kOutline = 1;
// Name pictures kept beyond those shown, so names that come and go are not
// drawn again each time; the rest are let go.
constexpr qsizetype kSpareNamePictures = 64;
// The largest picture all names are composed into; a larger spread of names
// is drawn name by name.
constexpr qint64 kMaxComposedPixels = 2048 * 2048;

// The root owns the textures, so they go with the node tree.
class FiguresRoot : public QSGNode {
public:
    ~FiguresRoot() override
    {
        delete atlas;
        delete mirroredAtlas;
        delete circle;
        delete composed;
    }
    QSGTexture *atlas = nullptr;
    // The atlas turned left to right, for figures facing left: a texture of
    // its own rather than a mirroring node, which the software scene graph
    // would answer with a mirrored copy of the whole atlas per node.
    QSGTexture *mirroredAtlas = nullptr;
    const SpriteAtlas *atlasOf = nullptr;
    QSGTexture *circle = nullptr;
    int circleGeneration = -1;
    QList<QSGImageNode *> nodes;
    // All figures in one picture, for the software scene graph.
    QImage mirroredImage;
    QList<QSGImageNode *> composedNode;
    QSGTexture *composed = nullptr;
};

class NamesRoot : public QSGNode {
public:
    ~NamesRoot() override
    {
        qDeleteAll(textures);
        delete composed;
    }
    QHash<QString, QSGTexture *> textures;
    QList<QSGImageNode *> nodes;
    // All names in one picture, for the software scene graph.
    QList<QSGImageNode *> composedNode;
    QSGTexture *composed = nullptr;
    int generation = -1;
};

// The image node at `index` under `root`, made with `texture` when there is
// none yet: a node joins the tree only with a texture, which every scene-graph
// backend needs to draw it.
QSGImageNode *nodeAt(QSGNode *root, QList<QSGImageNode *> &nodes, qsizetype index,
    QSGTexture *texture, QQuickWindow *window)
{
    if (index < nodes.size())
        return nodes.at(index);
    QSGImageNode *node = window->createImageNode();
    node->setFiltering(QSGTexture::Linear);
    node->setTexture(texture);
    root->appendChildNode(node);
    nodes.append(node);
    return node;
}

// Drops the nodes past the first `count`.
void keepNodes(QSGNode *root, QList<QSGImageNode *> &nodes, qsizetype count)
{
    while (nodes.size() > count) {
        QSGImageNode *node = nodes.takeLast();
        root->removeChildNode(node);
        delete node;
    }
}

} // namespace

FigureLayer::FigureLayer(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    m_nameFont.setPixelSize(11);
}

FigureLayer::~FigureLayer() = default;

void FigureLayer::setModel(PlayerFiguresModel *model)
{
    if (model == m_model)
        return;
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model) {
        // Positions, names and classes change through these; a players
        // message arranges the names once, in the next frame.
        connect(m_model, &QAbstractItemModel::rowsInserted, this, &FigureLayer::onRowsChanged);
        connect(m_model, &QAbstractItemModel::rowsRemoved, this, &FigureLayer::onRowsChanged);
        connect(m_model, &QAbstractItemModel::rowsMoved, this, &FigureLayer::onRowsChanged);
        connect(m_model, &QAbstractItemModel::dataChanged, this, &FigureLayer::onRowsChanged);
        connect(m_model, &QAbstractItemModel::modelReset, this, &FigureLayer::onRowsChanged);
        connect(m_model, &QObject::destroyed, this, &FigureLayer::onRowsChanged);
    }
    onRowsChanged();
    emit modelChanged();
}

void FigureLayer::setAtlas(SpriteAtlas *atlas)
{
    if (atlas == m_atlas)
        return;
    m_atlas = atlas;
    // Asked here, on the GUI thread: should the atlas still be packing, this
    // waits for it, not the scene graph.
    if (m_atlas)
        m_atlas->isEmpty();
    relayout();
    emit atlasChanged();
}

void FigureLayer::setOriginX(int x)
{
    if (x == m_originX)
        return;
    m_originX = x;
    m_liftsDirty = true;
    relayout();
    emit originXChanged();
}

void FigureLayer::setOriginY(int y)
{
    if (y == m_originY)
        return;
    m_originY = y;
    m_liftsDirty = true;
    relayout();
    emit originYChanged();
}

void FigureLayer::setTileSize(qreal size)
{
    if (qFuzzyCompare(size, m_tileSize))
        return;
    m_tileSize = size;
    m_liftsDirty = true;
    relayout();
    emit tileSizeChanged();
}

void FigureLayer::setFigureSize(qreal size)
{
    if (qFuzzyCompare(size, m_figureSize))
        return;
    m_figureSize = size;
    m_circleDirty = true;
    m_liftsDirty = true;
    relayout();
    emit figureSizeChanged();
}

void FigureLayer::setViewRect(const QRectF &rect)
{
    if (rect == m_viewRect)
        return;
    // Follows the scroll each frame: names are kept inside, but their lanes
    // stay as they were decided.
    m_viewRect = rect;
    relayout();
    emit viewRectChanged();
}

void FigureLayer::setOwnName(const QRectF &rect)
{
    if (rect == m_ownName)
        return;
    m_ownName = rect;
    m_liftsDirty = true;
    relayout();
    emit ownNameChanged();
}

void FigureLayer::setCircleColor(const QColor &color)
{
    if (color == m_circleColor)
        return;
    m_circleColor = color;
    m_circleDirty = true;
    relayout();
    emit circleColorChanged();
}

void FigureLayer::setNameFont(const QFont &font)
{
    if (font == m_nameFont)
        return;
    m_nameFont = font;
    m_elided.clear();
    dropNamePictures();
    m_liftsDirty = true;
    relayout();
    emit nameFontChanged();
}

void FigureLayer::setNameColor(const QColor &color)
{
    if (color == m_nameColor)
        return;
    m_nameColor = color;
    dropNamePictures();
    relayout();
    emit nameColorChanged();
}

void FigureLayer::setNameOutline(const QColor &color)
{
    if (color == m_nameOutline)
        return;
    m_nameOutline = color;
    dropNamePictures();
    relayout();
    emit nameOutlineChanged();
}

void FigureLayer::advance()
{
    if (m_model)
        m_model->advance();
    relayout();
}

void FigureLayer::dropNamePictures()
{
    m_namePictures.clear();
    ++m_namePictureGeneration;
}

void FigureLayer::onRowsChanged()
{
    m_liftsDirty = true;
    relayout();
}

void FigureLayer::relayout()
{
    m_layoutDirty = true;
    polish();
    update();
}

void FigureLayer::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) {
        m_circleDirty = true;
        relayout();
    }
}

void FigureLayer::updatePolish() { layout(); }

FigureLayer::ElidedName FigureLayer::elided(const QString &name)
{
    const qreal room = std::max(m_figureSize, m_tileSize * kNameRoomTiles);
    if (room != m_elidedRoom) {
        m_elided.clear();
        m_elidedRoom = room;
    }
    auto it = m_elided.constFind(name);
    if (it == m_elided.constEnd()) {
        // Names come and go with the players; the cache holds what a crowd
        // needs, not every name ever seen.
        if (m_elided.size() > 4 * (m_figures.size() + kSpareNamePictures))
            m_elided.clear();
        const QFontMetricsF metrics(m_nameFont);
        const QString text = metrics.elidedText(name, Qt::ElideRight, room - 2 * kOutline);
        it = m_elided.insert(
            name, { text, std::ceil(metrics.horizontalAdvance(text)) + 2 * kOutline });
    }
    return *it;
}

QImage FigureLayer::paintName(const QString &text) const
{
    const QFontMetricsF metrics(m_nameFont);
    const qreal width = std::ceil(metrics.horizontalAdvance(text)) + 2 * kOutline;
    const QSize pixels(
        int(std::ceil(width * m_namePictureRatio)), int(std::ceil(kNameLine * m_namePictureRatio)));
    QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    picture.setDevicePixelRatio(m_namePictureRatio);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(m_nameFont);
    // Set on the line's bottom, as the player's own name is.
    const qreal baseline = kNameLine - metrics.descent();
    // Plain text: drawText shows the characters as they are, no markup.
    painter.setPen(m_nameOutline);
    for (const QPointF offset : { QPointF(-kOutline, 0), QPointF(kOutline, 0),
             QPointF(0, -kOutline), QPointF(0, kOutline) })
        painter.drawText(QPointF(kOutline, baseline) + offset, text);
    painter.setPen(m_nameColor);
    painter.drawText(QPointF(kOutline, baseline), text);
    return picture;
}

QRectF FigureLayer::keptInView(QRectF name) const
{
    if (m_viewRect.isEmpty())
        return name;
    // Shifted in rather than cut: a name at the edge is read whole.
    name.moveLeft(std::clamp(name.left(), m_viewRect.left(),
        std::max(m_viewRect.left(), m_viewRect.right() - name.width())));
    name.moveTop(std::clamp(name.top(), m_viewRect.top(),
        std::max(m_viewRect.top(), m_viewRect.bottom() - name.height())));
    return name;
}

void FigureLayer::rearrange()
{
    m_liftsDirty = false;
    const QList<OtherPlayerEntry> rows = m_model ? m_model->rows() : QList<OtherPlayerEntry>();
    QList<QRectF> labels;
    labels.reserve(rows.size() + 1);
    labels.append(m_ownName.isEmpty() ? QRectF() : keptInView(m_ownName));
    // Lanes are decided where the figures are headed, so they hold while
    // the figures walk there.
    for (const OtherPlayerEntry &row : rows) {
        const ElidedName name = elided(row.name);
        const QRectF sprite(
            (qint64(row.x) - m_originX) * m_tileSize + (m_tileSize - m_figureSize) / 2,
            (qint64(row.y) - m_originY) * m_tileSize + (m_tileSize - m_figureSize) / 2,
            m_figureSize, m_figureSize);
        if (name.text.isEmpty() || (!m_viewRect.isEmpty() && !sprite.intersects(m_viewRect))) {
            labels.append(QRectF());
            continue;
        }
        labels.append(keptInView(QRectF(sprite.left() + (m_figureSize - name.width) / 2,
            sprite.top() - kNameSpace, name.width, kNameLine)));
    }
    const QList<int> lifts = NameLanes::arrange(labels, kNameLine, kMaxNameLifts);
    m_lifts = lifts.mid(1);
}

void FigureLayer::layout()
{
    if (!m_layoutDirty)
        return;
    m_layoutDirty = false;

    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    if (ratio != m_namePictureRatio) {
        m_namePictureRatio = ratio;
        dropNamePictures();
        m_circleDirty = true;
    }
    if (m_circleDirty) {
        m_circleDirty = false;
        const int side = std::clamp(int(std::ceil(m_figureSize * ratio)), 1, 1024);
        m_circle = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        m_circle.fill(Qt::transparent);
        QPainter painter(&m_circle);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal border = ratio;
        painter.setPen(QPen(m_circleColor.darker(120), border));
        painter.setBrush(m_circleColor);
        painter.drawEllipse(QRectF(border / 2, border / 2, side - border, side - border));
        ++m_circleGeneration;
    }

    const QList<OtherPlayerEntry> rows = m_model ? m_model->rows() : QList<OtherPlayerEntry>();
    if (m_liftsDirty || m_lifts.size() != rows.size())
        rearrange();

    // Figures far off the item (the server may list players beyond the
    // chunk) are not drawn.
    const QRectF bounds
        = QRectF(0, 0, width(), height())
              .adjusted(-2 * m_tileSize, -2 * m_tileSize, 2 * m_tileSize, 2 * m_tileSize);
    m_figures.resize(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const OtherPlayerEntry &row = rows.at(i);
        const FigureMotion *motion = m_model->motion(int(i));
        const QPointF shown = motion ? motion->shown() : QPointF(row.x, row.y);
        Figure &figure = m_figures[i];
        figure.shownY = shown.y();
        figure.sprite
            = QRectF((shown.x() - m_originX) * m_tileSize + (m_tileSize - m_figureSize) / 2,
                (shown.y() - m_originY) * m_tileSize + (m_tileSize - m_figureSize) / 2,
                m_figureSize, m_figureSize);
        if (!figure.sprite.intersects(bounds))
            figure.sprite = QRectF();
        figure.region = m_atlas ? m_atlas->creatureRegion(row.className) : QRectF();
        figure.mirrored = row.facingLeft;
        const ElidedName name = elided(row.name);
        figure.name = name.text;
        figure.nameRect = QRectF();
        const int lift = m_lifts.value(i, NameLanes::kHidden);
        if (figure.sprite.isEmpty() || figure.name.isEmpty() || lift == NameLanes::kHidden
            || (!m_viewRect.isEmpty() && !figure.sprite.intersects(m_viewRect)))
            continue;
        figure.nameRect = keptInView(QRectF(figure.sprite.left() + (m_figureSize - name.width) / 2,
            figure.sprite.top() - kNameSpace - lift * kNameLine, name.width, kNameLine));
    }

    // Lower rows are drawn over higher ones; the model's order otherwise.
    m_drawOrder.resize(m_figures.size());
    std::iota(m_drawOrder.begin(), m_drawOrder.end(), 0);
    std::stable_sort(m_drawOrder.begin(), m_drawOrder.end(), [this](qsizetype a, qsizetype b) {
        return m_figures.at(a).shownY < m_figures.at(b).shownY;
    });

    m_shownNames.clear();
    const QPointF scene = mapToScene(QPointF(0, 0));
    for (qsizetype index : std::as_const(m_drawOrder)) {
        const Figure &figure = m_figures.at(index);
        if (figure.nameRect.isEmpty())
            continue;
        // On whole device pixels, where their pictures were drawn: a name
        // sampled between pixels reads blurred.
        QRectF rect = figure.nameRect;
        const QPointF onScreen = (scene + rect.topLeft()) * ratio;
        rect.moveTopLeft(
            QPointF(std::round(onScreen.x()), std::round(onScreen.y())) / ratio - scene);
        m_shownNames.append({ figure.name, rect });
    }
    if (m_namePictures.size() > m_shownNames.size() + kSpareNamePictures) {
        QHash<QString, QImage> kept;
        for (const ShownName &name : std::as_const(m_shownNames))
            kept.insert(name.text, m_namePictures.value(name.text));
        m_namePictures = std::move(kept);
    }
    for (const ShownName &name : std::as_const(m_shownNames)) {
        auto it = m_namePictures.find(name.text);
        if (it == m_namePictures.end() || it->isNull())
            m_namePictures.insert(name.text, paintName(name.text));
    }
    emit namesChanged();
}

const FigureLayer::Figure *FigureLayer::figureAt(int row)
{
    layout();
    return row >= 0 && row < m_figures.size() ? &m_figures.at(row) : nullptr;
}

int FigureLayer::figureCount()
{
    layout();
    return int(m_figures.size());
}

QRectF FigureLayer::figureRect(int row)
{
    const Figure *figure = figureAt(row);
    return figure ? figure->sprite : QRectF();
}

bool FigureLayer::figureHasSprite(int row)
{
    const Figure *figure = figureAt(row);
    return figure && !figure->region.isNull() && m_atlas && !m_atlas->isEmpty();
}

bool FigureLayer::figureMirrored(int row)
{
    const Figure *figure = figureAt(row);
    return figure && figure->mirrored;
}

QRectF FigureLayer::nameRect(int row)
{
    const Figure *figure = figureAt(row);
    return figure ? figure->nameRect : QRectF();
}

QString FigureLayer::nameText(int row)
{
    const Figure *figure = figureAt(row);
    return figure && !figure->nameRect.isEmpty() ? figure->name : QString();
}

QSGNode *FigureLayer::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *root = static_cast<FiguresRoot *>(oldNode);
    if (!root)
        root = new FiguresRoot;
    // Laid out in updatePolish(), on the GUI thread, which waits now.

    const SpriteAtlas *atlas = m_atlas && !m_atlas->isEmpty() ? m_atlas.data() : nullptr;
    if (atlas != root->atlasOf) {
        // The nodes showing the old texture go before it does.
        keepNodes(root, root->nodes, 0);
        delete root->atlas;
        delete root->mirroredAtlas;
        root->mirroredImage = atlas ? atlas->image().mirrored(true, false) : QImage();
        root->atlas = atlas ? window()->createTextureFromImage(atlas->image()) : nullptr;
        root->mirroredAtlas
            = atlas ? window()->createTextureFromImage(root->mirroredImage) : nullptr;
        root->atlasOf = atlas;
    }
    if (!root->circle || root->circleGeneration != m_circleGeneration) {
        keepNodes(root, root->nodes, 0);
        delete root->circle;
        root->circle = window()->createTextureFromImage(m_circle);
        root->circleGeneration = m_circleGeneration;
    }
    if (compose(root))
        return root;
    keepNodes(root, root->composedNode, 0);
    delete root->composed;
    root->composed = nullptr;

    qsizetype used = 0;
    for (qsizetype index : std::as_const(m_drawOrder)) {
        const Figure &figure = m_figures.at(index);
        if (figure.sprite.isEmpty())
            continue;
        const bool sprite = root->atlas && !figure.region.isNull();
        const bool mirrored = sprite && figure.mirrored;
        QSGTexture *texture = !sprite ? root->circle : mirrored ? root->mirroredAtlas : root->atlas;
        QSGImageNode *node = nodeAt(root, root->nodes, used++, texture, window());
        if (node->texture() != texture)
            node->setTexture(texture);
        const QSize size = texture->textureSize();
        const QRectF region = figure.region;
        const qreal left = mirrored ? 1 - region.x() - region.width() : region.x();
        node->setSourceRect(sprite ? QRectF(left * size.width(), region.y() * size.height(),
                                region.width() * size.width(), region.height() * size.height())
                                   : QRectF(QPointF(0, 0), size));
        node->setRect(figure.sprite);
    }
    keepNodes(root, root->nodes, used);
    return root;
}

bool FigureLayer::compose(QSGNode *node)
{
    // The software scene graph pays far more for each node it tracks than for
    // the pixels: there, the figures are drawn as one picture.
    if (window()->rendererInterface()->graphicsApi() != QSGRendererInterface::Software)
        return false;
    auto *root = static_cast<FiguresRoot *>(node);
    QRectF bounds;
    for (const Figure &figure : std::as_const(m_figures))
        bounds |= figure.sprite;
    if (!m_viewRect.isEmpty())
        bounds &= m_viewRect;
    const qreal ratio = window()->effectiveDevicePixelRatio();
    // On whole device pixels, so the picture is copied pixel for pixel.
    const QPointF scene = mapToScene(QPointF(0, 0));
    const QPointF corner = QPointF(std::floor((scene.x() + bounds.x()) * ratio),
                               std::floor((scene.y() + bounds.y()) * ratio))
            / ratio
        - scene;
    const QSize pixels(int(std::ceil(std::min((bounds.right() - corner.x()) * ratio, 1e6))),
        int(std::ceil(std::min((bounds.bottom() - corner.y()) * ratio, 1e6))));
    if (qint64(pixels.width()) * pixels.height() > kMaxComposedPixels)
        return false;
    keepNodes(root, root->nodes, 0);
    QSGTexture *old = root->composed;
    root->composed = nullptr;
    if (!bounds.isEmpty()) {
        QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QImage &atlas = m_atlas && !m_atlas->isEmpty() ? m_atlas->image() : QImage();
        for (qsizetype index : std::as_const(m_drawOrder)) {
            const Figure &figure = m_figures.at(index);
            if (figure.sprite.isEmpty())
                continue;
            const QRectF target(
                (figure.sprite.topLeft() - corner) * ratio, figure.sprite.size() * ratio);
            if (figure.region.isNull() || atlas.isNull()) {
                painter.drawImage(target, m_circle, QRectF(m_circle.rect()));
                continue;
            }
            const QImage &sheet = figure.mirrored ? root->mirroredImage : atlas;
            const QRectF region = figure.region;
            const qreal left = figure.mirrored ? 1 - region.x() - region.width() : region.x();
            painter.drawImage(target, sheet,
                QRectF(left * sheet.width(), region.y() * sheet.height(),
                    region.width() * sheet.width(), region.height() * sheet.height()));
        }
        painter.end();
        root->composed = window()->createTextureFromImage(picture);
        QSGImageNode *shown = nodeAt(root, root->composedNode, 0, root->composed, window());
        shown->setTexture(root->composed);
        shown->setSourceRect(QRectF(QPointF(0, 0), root->composed->textureSize()));
        shown->setRect(QRectF(corner, QSizeF(pixels) / ratio));
    } else {
        keepNodes(root, root->composedNode, 0);
    }
    delete old;
    return true;
}

FigureNames::FigureNames(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void FigureNames::setSource(FigureLayer *layer)
{
    if (layer == m_layer)
        return;
    if (m_layer)
        disconnect(m_layer, nullptr, this, nullptr);
    m_layer = layer;
    if (m_layer)
        connect(m_layer, &FigureLayer::namesChanged, this, &QQuickItem::update);
    update();
    emit sourceChanged();
}

bool FigureNames::compose(QSGNode *node, const QList<FigureLayer::ShownName> &names)
{
    // The software scene graph pays far more for each node it tracks than for
    // the pixels: there, the names are drawn as one picture.
    if (window()->rendererInterface()->graphicsApi() != QSGRendererInterface::Software)
        return false;
    auto *root = static_cast<NamesRoot *>(node);
    QRectF bounds;
    for (const FigureLayer::ShownName &name : names)
        bounds |= name.rect;
    const qreal ratio = window()->effectiveDevicePixelRatio();
    const QSize pixels(int(std::ceil(std::min(bounds.width() * ratio, 1e6))),
        int(std::ceil(std::min(bounds.height() * ratio, 1e6))));
    if (qint64(pixels.width()) * pixels.height() > kMaxComposedPixels)
        return false;
    keepNodes(root, root->nodes, 0);
    QSGTexture *old = root->composed;
    root->composed = nullptr;
    if (!bounds.isEmpty()) {
        QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        for (const FigureLayer::ShownName &name : names) {
            const QImage image = m_layer->namePicture(name.text);
            // Names lie on whole device pixels, so each is copied pixel for pixel.
            painter.drawImage(
                QRectF((name.rect.topLeft() - bounds.topLeft()) * ratio, QSizeF(image.size())),
                image, QRectF(image.rect()));
        }
        painter.end();
        root->composed = window()->createTextureFromImage(picture);
        QSGImageNode *shown = nodeAt(root, root->composedNode, 0, root->composed, window());
        shown->setTexture(root->composed);
        shown->setSourceRect(QRectF(QPointF(0, 0), root->composed->textureSize()));
        shown->setRect(QRectF(bounds.topLeft(), QSizeF(pixels) / ratio));
    } else {
        keepNodes(root, root->composedNode, 0);
    }
    delete old;
    return true;
}

QSGNode *FigureNames::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *root = static_cast<NamesRoot *>(oldNode);
    if (!root)
        root = new NamesRoot;
    const QList<FigureLayer::ShownName> names
        = m_layer ? m_layer->shownNames() : QList<FigureLayer::ShownName>();

    // A texture per name shown, made once; those no longer shown go after
    // their nodes have let go of them.
    QHash<QString, QSGTexture *> textures;
    // Pictures drawn again (another colour, font or pixel ratio) replace
    // every texture.
    const int generation = m_layer ? m_layer->namePictureGeneration() : -1;
    if (generation != root->generation) {
        keepNodes(root, root->nodes, 0);
        qDeleteAll(root->textures);
        root->textures.clear();
        root->generation = generation;
    }
    if (compose(root, names))
        return root;
    keepNodes(root, root->composedNode, 0);
    delete root->composed;
    root->composed = nullptr;
    qsizetype used = 0;
    for (const FigureLayer::ShownName &name : names) {
        QSGTexture *texture = textures.value(name.text);
        if (!texture) {
            texture = root->textures.take(name.text);
            if (!texture) {
                const QImage picture = m_layer->namePicture(name.text);
                if (picture.isNull())
                    continue;
                texture
                    = window()->createTextureFromImage(picture, QQuickWindow::TextureCanUseAtlas);
            }
            textures.insert(name.text, texture);
        }
        QSGImageNode *node = nodeAt(root, root->nodes, used++, texture, window());
        if (node->texture() != texture)
            node->setTexture(texture);
        node->setSourceRect(QRectF(QPointF(0, 0), texture->textureSize()));
        node->setRect(name.rect);
    }
    keepNodes(root, root->nodes, used);
    // Names left out for a moment (a crowded lane) keep their texture; past
    // a few spare, the rest go.
    if (root->textures.size() > kSpareNamePictures) {
        qDeleteAll(root->textures);
        root->textures.clear();
    }
    for (auto it = root->textures.cbegin(); it != root->textures.cend(); ++it)
        textures.insert(it.key(), it.value());
    root->textures = std::move(textures);
    return root;
}
