#pragma once

#include <QList>
#include <QObject>
#include <QRectF>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// Keeps name labels over a crowd legible: a label that would cover one
// already placed is lifted by a line, up to a few lines, and left out when
// even that does not free it.
class NameLanes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr int kHidden = -1;

    explicit NameLanes(QObject *parent = nullptr);

    // How many lines each label is lifted by, or kHidden. The first label is
    // placed first and so always stays where it is (the player's own); the
    // rest go from the bottom of the map up, left to right, so a lifted
    // label rises into rows that have been placed around already.
    static QList<int> arrange(const QList<QRectF> &labels, qreal lineHeight, int maxLifts);

    // The same for QML: `labels` holds {x, y, width, height} objects.
    Q_INVOKABLE QList<int> arrangeLabels(
        const QVariantList &labels, qreal lineHeight, int maxLifts) const;
};
