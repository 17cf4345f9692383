import QtQuick

// One sprite: its sheet, cut to the sprite's rectangle. A rectangle of zero
// width stands for the whole sheet; no sheet hides the image.
Image {
    property string spritePath
    // As the backend gives it: a QRect, which has no QML property type.
    property var spriteRect

    visible: spritePath !== ""
    source: spritePath
    sourceClipRect: spriteRect.width > 0
                    ? Qt.rect(spriteRect.x, spriteRect.y, spriteRect.width, spriteRect.height)
                    : undefined
    fillMode: Image.Stretch
    smooth: true
}
