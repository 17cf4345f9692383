import QtQuick
import Tavra.Client

// A character on the map: the name above, then the class's sprite, or a
// circle where the class has none.
Item {
    id: figure

    property string name
    property string className
    property bool facingLeft: false
    // Side of the sprite; the name takes 18 pixels above it.
    property real size
    // How wide the name may grow beyond the figure.
    property real nameRoom
    property color circleColor
    property int circleBorderWidth: 1
    property real circleBorderDarker: 1.2
    property string spriteObjectName
    property string circleObjectName
    // Lines the name is lifted by to clear a neighbour's; -1 leaves it out.
    property int nameLift: 0
    readonly property real nameWidth: nameLabel.width
    readonly property font nameFont: nameLabel.font

    width: size
    height: 18 + size

    NameLabel {
        id: nameLabel
        objectName: "figureName"
        text: figure.name
        roomWidth: figure.nameRoom
        y: -figure.nameLift * height
        visible: figure.nameLift >= 0
        // Above the figures of the rows it rises into.
        z: 1
    }

    SpriteImage {
        id: sprite
        objectName: figure.spriteObjectName
        spritePath: App.client.creatureSpritePath(figure.className)
        spriteRect: App.client.creatureSpriteRect(figure.className)
        y: 18
        width: figure.size
        height: figure.size
        mirror: figure.facingLeft
    }

    Rectangle {
        objectName: figure.circleObjectName
        visible: !sprite.visible
        y: 18
        width: figure.size
        height: figure.size
        radius: figure.size / 2
        color: figure.circleColor
        border.width: figure.circleBorderWidth
        border.color: Qt.darker(figure.circleColor, figure.circleBorderDarker)
    }
}
