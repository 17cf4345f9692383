/*
 * Holds the program's fixed colours and font pixel sizes as constant QML properties read straight
 * from their fields, plus one lookup for fallback tile colours. No property has a notify signal,
 * so a binding reads each value once; a value changes only by editing its initializer here.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The palette and type sizes of every page: one colour, one name. Fallback
// tile colours come from the same table the minimap paints with.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // Surfaces
    Q_PROPERTY(QColor background MEMBER m_background CONSTANT)
    Q_PROPERTY(QColor parchment MEMBER m_parchment CONSTANT)
    Q_PROPERTY(QColor panel MEMBER m_panel CONSTANT)
    Q_PROPERTY(QColor border MEMBER m_border CONSTANT)
    Q_PROPERTY(QColor handle MEMBER m_handle CONSTANT)
    Q_PROPERTY(QColor minimapBackground MEMBER m_minimapBackground CONSTANT)
    // Text
    Q_PROPERTY(QColor foreground MEMBER m_foreground CONSTANT)
    Q_PROPERTY(QColor caption MEMBER m_caption CONSTANT)
    Q_PROPERTY(QColor muted MEMBER m_muted CONSTANT)
    Q_PROPERTY(QColor chatText MEMBER m_chatText CONSTANT)
    Q_PROPERTY(QColor error MEMBER m_error CONSTANT)
    // Accents
    Q_PROPERTY(QColor gold MEMBER m_gold CONSTANT)
    Q_PROPERTY(QColor goldDim MEMBER m_goldDim CONSTANT)
    Q_PROPERTY(QColor hitpoints MEMBER m_hitpoints CONSTANT)
    Q_PROPERTY(QColor manapoints MEMBER m_manapoints CONSTANT)
    Q_PROPERTY(QColor localCharacter MEMBER m_localCharacter CONSTANT)
    Q_PROPERTY(QColor otherCharacter MEMBER m_otherCharacter CONSTANT)
    Q_PROPERTY(QColor cellBorder MEMBER m_cellBorder CONSTANT)
    // The game link's state in the tool bar, and the banner over the map
    Q_PROPERTY(QColor linkUp MEMBER m_linkUp CONSTANT)
    Q_PROPERTY(QColor linkWaiting MEMBER m_linkWaiting CONSTANT)
    Q_PROPERTY(QColor linkDown MEMBER m_linkDown CONSTANT)
    Q_PROPERTY(QColor banner MEMBER m_banner CONSTANT)
    // Pixel sizes of the application font
    Q_PROPERTY(int fontTiny MEMBER m_fontTiny CONSTANT)
    Q_PROPERTY(int fontSmall MEMBER m_fontSmall CONSTANT)
    Q_PROPERTY(int fontLabel MEMBER m_fontLabel CONSTANT)
    Q_PROPERTY(int fontDetail MEMBER m_fontDetail CONSTANT)
    Q_PROPERTY(int fontBody MEMBER m_fontBody CONSTANT)
    Q_PROPERTY(int fontButton MEMBER m_fontButton CONSTANT)
    Q_PROPERTY(int fontRow MEMBER m_fontRow CONSTANT)
    Q_PROPERTY(int fontTitle MEMBER m_fontTitle CONSTANT)
    Q_PROPERTY(int fontHeading MEMBER m_fontHeading CONSTANT)

public:
    // Sets nothing: every value comes from its field's initializer.
    explicit Theme(QObject *parent = nullptr);

    // The colour of a cell whose items have no sprite, by its first item.
    Q_INVOKABLE QColor tileColor(int tileId) const;

private:
    // Each plain colour is given as red, green and blue bytes and so is opaque; only cellBorder
    // and banner carry an alpha.
    QColor m_background { 0x1a, 0x15, 0x10 };
    QColor m_parchment { 0x2d, 0x25, 0x20 };
    QColor m_panel { 0x1e, 0x19, 0x16 };
    QColor m_border { 0x4a, 0x3f, 0x35 };
    QColor m_handle { 0x3d, 0x35, 0x28 };
    QColor m_minimapBackground { 0x10, 0x0e, 0x0c };
    QColor m_foreground { 0xe8, 0xdc, 0xc8 };
    QColor m_caption { 0xa8, 0x98, 0x88 };
    QColor m_muted { 0x6a, 0x5a, 0x4a };
    QColor m_chatText { 0xc8, 0xb8, 0x98 };
    QColor m_error { 0xc9, 0x5a, 0x4a };
    QColor m_gold { 0xc9, 0xa2, 0x27 };
    QColor m_goldDim { 0x8b, 0x73, 0x55 };
    QColor m_hitpoints { 0x8b, 0x3a, 0x3a };
    QColor m_manapoints { 0x3a, 0x5a, 0x8b };
    QColor m_localCharacter { 0x80, 0x00, 0x80 };
    // The same bytes as gold, as linkWaiting has; linkDown repeats error.
    QColor m_otherCharacter { 0xc9, 0xa2, 0x27 };
    // Set from fractions with an alpha of 0.5, so half of what lies under a border shows through.
    QColor m_cellBorder = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.5f);
    QColor m_linkUp { 0x7a, 0xa8, 0x5a };
    QColor m_linkWaiting { 0xc9, 0xa2, 0x27 };
    QColor m_linkDown { 0xc9, 0x5a, 0x4a };
    // The fourth byte is alpha, so the banner lets a little of the map show through; its colour
    // bytes match minimapBackground.
    QColor m_banner { 0x10, 0x0e, 0x0c, 0xe6 };
    // The sizes rise from tiny to heading, 10 to 24 pixels, in steps of 1 or 2 up to title and 6
    // from title to heading.
    int m_fontTiny = 10;
    int m_fontSmall = 11;
    int m_fontLabel = 12;
    int m_fontDetail = 13;
    int m_fontBody = 14;
    int m_fontButton = 15;
    int m_fontRow = 16;
    int m_fontTitle = 18;
    int m_fontHeading = 24;
};
