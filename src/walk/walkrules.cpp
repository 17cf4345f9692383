/*
 * Collects the walkable and blocking item ids from a client bundle and judges a cell's item stack
 * against those two sets.
 */
#include "walkrules.h"

#include "tavra/data.pb.h"

WalkRules WalkRules::fromBundle(const QByteArray &clientBundle)
{
    tavra::ClientBundle bundle;
    // A parse failure returns default rules with both sets empty, so knowsFlags is false.
    if (!bundle.ParseFromArray(clientBundle.constData(), int(clientBundle.size())))
        return {};
    return fromBundle(bundle);
}

WalkRules WalkRules::fromBundle(const tavra::ClientBundle &bundle)
{
    WalkRules rules;
    for (const tavra::ItemType &type : bundle.item_types()) {
        for (int flag : type.flags()) {
            // An item with both flags goes into both sets, and canStandOn then treats it as
            // blocking.
            if (flag == tavra::ITEM_FLAG_WALKABLE)
                rules.m_walkable.insert(type.id());
            else if (flag == tavra::ITEM_FLAG_BLOCKING)
                rules.m_blocking.insert(type.id());
        }
    }
    return rules;
}

bool WalkRules::canStandOn(const QList<quint32> &items) const
{
    if (items.isEmpty())
        return false; // nothing to stand on: off the map
    if (!knowsFlags())
        return true;
    bool walkable = false;
    for (quint32 id : items) {
        // One blocking item anywhere in the stack decides the answer at once, whatever its
        // position.
        if (m_blocking.contains(id))
            return false;
        walkable = walkable || m_walkable.contains(id);
    }
    return walkable;
}
