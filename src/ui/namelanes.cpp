/*
 * Places labels greedily in a fixed order: each tries lifts from 0 up to maxLifts and keeps the
 * first at which its horizontally padded rectangle overlaps none already placed, or else stays
 * kHidden. arrangeLabels only turns QML maps into rectangles and hands them to arrange.
 */
#include "namelanes.h"

#include <QVariantMap>

#include <algorithm>
#include <numeric>

namespace {

// Labels closer than this read as one.
constexpr qreal kGap = 2;

} // namespace

NameLanes::NameLanes(QObject *parent)
    : QObject(parent)
{
}

QList<int> NameLanes::arrange(const QList<QRectF> &labels, qreal lineHeight, int maxLifts)
{
    QList<int> lifts(labels.size(), kHidden);
    QList<qsizetype> order(labels.size());
    std::iota(order.begin(), order.end(), 0);
    if (order.size() > 1) {
        // Index 0 stays first; the rest sort by larger y first, then smaller x, and labels at
        // equal positions keep their input order.
        std::stable_sort(order.begin() + 1, order.end(), [&](qsizetype a, qsizetype b) {
            const QRectF &la = labels.at(a);
            const QRectF &lb = labels.at(b);
            if (la.y() != lb.y())
                return la.y() > lb.y();
            return la.x() < lb.x();
        });
    }

    QList<QRectF> placed;
    placed.reserve(labels.size());
    for (qsizetype index : std::as_const(order)) {
        const QRectF label = labels.at(index);
        if (label.isEmpty()) {
            lifts[index] = 0; // nothing to show, nothing to cover
            continue;
        }
        // A negative maxLifts runs no try at all, so every non-empty label stays hidden.
        for (int lift = 0; lift <= maxLifts; ++lift) {
            // With lineHeight 14, lift 2 moves the label up by 28.
            const QRectF moved = label.translated(0, -lift * lineHeight);
            // Both the candidate and every placed rectangle are widened by 1 on each side, so
            // neighbours need kGap between them; vertically there is no padding.
            const QRectF padded = moved.adjusted(-kGap / 2, 0, kGap / 2, 0);
            const bool free = std::none_of(placed.cbegin(), placed.cend(),
                [&](const QRectF &other) { return padded.intersects(other); });
            if (free) {
                lifts[index] = lift;
                placed.append(moved.adjusted(-kGap / 2, 0, kGap / 2, 0));
                break;
            }
        }
    }
    return lifts;
}

QList<int> NameLanes::arrangeLabels(
    const QVariantList &labels, qreal lineHeight, int maxLifts) const
{
    QList<QRectF> rects;
    rects.reserve(labels.size());
    for (const QVariant &value : labels) {
        const QVariantMap label = value.toMap();
        // A missing key reads as 0.
        rects.append(QRectF(label.value(QStringLiteral("x")).toReal(),
            label.value(QStringLiteral("y")).toReal(),
            label.value(QStringLiteral("width")).toReal(),
            label.value(QStringLiteral("height")).toReal()));
    }
    return arrange(rects, lineHeight, maxLifts);
}
