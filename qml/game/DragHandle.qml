import QtQuick
import Tavra.Client

// A bar to drag up and down; it reports how far it was dragged and leaves
// the sizing to whoever places it.
Rectangle {
    id: handle

    // Emitted while dragging with the distance moved up since the press.
    signal dragged(real distanceUp)
    signal dragStarted()

    color: mouseArea.containsMouse ? Theme.border : Theme.handle

    Row {
        anchors.centerIn: parent
        spacing: 4
        Repeater {
            model: 3
            Rectangle {
                width: 4
                height: 4
                radius: 2
                color: Theme.muted
            }
        }
    }

    MouseArea {
        id: mouseArea
        objectName: "chatDragMouseArea"
        // The press in the parent's coordinates: the handle itself moves
        // while it is dragged.
        property real startY: 0
        anchors.fill: parent
        cursorShape: Qt.SplitVCursor
        hoverEnabled: true
        preventStealing: true
        onPressed: (mouse) => {
            startY = mapToItem(handle.parent, mouse.x, mouse.y).y
            handle.dragStarted()
        }
        onPositionChanged: (mouse) => {
            if (!pressed)
                return
            handle.dragged(startY - mapToItem(handle.parent, mouse.x, mouse.y).y)
        }
    }
}
