import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavra.Client
import "game"

Page {
    id: connectedPage
    focus: true

    signal back()

    property StackView stackView: null
    property GameCharacterData ch: App.client.gameCharacter
    property MapChunkModel mapChunk: App.client.mapChunk
    property OtherPlayersModel otherPlayers: App.client.otherPlayers

    readonly property int chunkCols: mapChunk ? mapChunk.chunkWidth : 22
    readonly property int chunkRows: mapChunk ? mapChunk.chunkHeight : 17
    readonly property int visibleCols: chunkCols > 2 ? chunkCols - 2 : chunkCols
    readonly property int visibleRows: chunkRows > 2 ? chunkRows - 2 : chunkRows
    readonly property real tileSize: (visibleCols <= 0 || visibleRows <= 0)
                                     ? 32
                                     : Math.min(mapArea.width / visibleCols,
                                                mapArea.height / visibleRows)
    readonly property real tileW: tileSize
    readonly property real tileH: tileSize
    readonly property real charSize: Math.min(tileW, tileH) * 0.75

    property var keysHeld: ({})
    property int moveDx: 0
    property int moveDy: 0
    property bool facingLeft: false
    property bool chatEntryMode: false
    property int prevOriginX: 0
    property int prevOriginY: 0
    property bool originXInitialized: false
    property bool originYInitialized: false
    // The server's step time as the page starts: a second page must not
    // start at the default while the server has said otherwise.
    property int lastStepDuration: App.client.stepDurationMs
    // Keys let go of, not yet counted as up (see Keys.onReleased).
    property var pendingReleases: ({})

    function tileColor(tileId) {
        return Theme.tileColor(tileId)
    }

    function doMove(dx, dy) {
        if (dx === 0 && dy === 0)
            return
        if (dx !== 0)
            facingLeft = dx < 0
        App.client.move(dx, dy)
    }

    function keyToDirection(key) {
        switch (key) {
        case Qt.Key_W: case Qt.Key_Up: return { dx: 0, dy: -1 }
        case Qt.Key_E: return { dx: 1, dy: -1 }
        case Qt.Key_D: case Qt.Key_Right: return { dx: 1, dy: 0 }
        case Qt.Key_C: return { dx: 1, dy: 1 }
        case Qt.Key_S: case Qt.Key_Down: return { dx: 0, dy: 1 }
        case Qt.Key_Z: return { dx: -1, dy: 1 }
        case Qt.Key_A: case Qt.Key_Left: return { dx: -1, dy: 0 }
        case Qt.Key_Q: return { dx: -1, dy: -1 }
        default: return null
        }
    }

    function updateMoveDirection() {
        let dx = 0
        let dy = 0
        for (const key in keysHeld) {
            const step = keyToDirection(keysHeld[key])
            if (step) {
                dx += step.dx
                dy += step.dy
            }
        }
        moveDx = Math.max(-1, Math.min(1, dx))
        moveDy = Math.max(-1, Math.min(1, dy))
    }

    function returnFocusToGame() {
        chatEntryMode = false
        returnFocusTimer.restart()
    }

    function currentChatChannel() {
        return chatPanel.currentChannel()
    }

    Keys.onPressed: (event) => {
        if (pendingReleases[event.key] !== undefined) {
            // Released a moment ago and pressed again: the key never went up.
            delete pendingReleases[event.key]
            event.accepted = true
            return
        }
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && !chatPanel.typing) {
            chatEntryMode = true
            chatPanel.beginEntry()
            event.accepted = true
            return
        }
        if (keysHeld[event.key] !== undefined)
            return
        const held = keysHeld
        held[event.key] = event.key
        keysHeld = held
        updateMoveDirection()
        event.accepted = true
    }

    Keys.onReleased: (event) => {
        // The window system repeats a held key as release/press pairs; acting
        // on those would restart the step interval and stall movement.
        if (event.isAutoRepeat) {
            event.accepted = true
            return
        }
        // Some of those pairs come without the repeat flag; a release only
        // counts once no press of the same key follows within a moment.
        if (keysHeld[event.key] !== undefined) {
            pendingReleases[event.key] = true
            releaseTimer.restart()
        }
        event.accepted = true
    }

    Component.onCompleted: focusTimer.start()
    onVisibleChanged: if (visible) focusTimer.start()

    Timer {
        id: focusTimer
        interval: 50
        onTriggered: connectedPage.forceActiveFocus()
    }

    Timer {
        id: releaseTimer
        interval: 40
        onTriggered: {
            const held = connectedPage.keysHeld
            for (const key in connectedPage.pendingReleases)
                delete held[key]
            connectedPage.pendingReleases = {}
            connectedPage.keysHeld = held
            connectedPage.updateMoveDirection()
        }
    }

    Timer {
        id: returnFocusTimer
        interval: 50
        onTriggered: topRow.forceActiveFocus()
    }

    StepPacer {
        id: moveRepeatTimer
        objectName: "moveRepeatTimer"
        interval: connectedPage.lastStepDuration
        dx: connectedPage.moveDx
        dy: connectedPage.moveDy
        enabled: mapArea.visible
        onStep: (dx, dy) => connectedPage.doMove(dx, dy)
    }

    Connections {
        target: App.client
        function onStepDurationMsChanged() { connectedPage.lastStepDuration = App.client.stepDurationMs }
    }

    // A new origin moves the picture by whole cells; the content starts
    // where the old chunk was and slides into place over one step.
    Connections {
        target: connectedPage.mapChunk
        function onOriginXChanged() {
            if (connectedPage.originXInitialized) {
                const delta = connectedPage.mapChunk.originX - connectedPage.prevOriginX
                if (delta !== 0) {
                    scrollAnimX.stop()
                    scrollAnimX.from = delta * connectedPage.tileSize
                    scrollAnimX.duration = connectedPage.lastStepDuration
                    scrollAnimX.start()
                }
            }
            connectedPage.prevOriginX = connectedPage.mapChunk.originX
            connectedPage.originXInitialized = true
        }
        function onOriginYChanged() {
            if (connectedPage.originYInitialized) {
                const delta = connectedPage.mapChunk.originY - connectedPage.prevOriginY
                if (delta !== 0) {
                    scrollAnimY.stop()
                    scrollAnimY.from = delta * connectedPage.tileSize
                    scrollAnimY.duration = connectedPage.lastStepDuration
                    scrollAnimY.start()
                }
            }
            connectedPage.prevOriginY = connectedPage.mapChunk.originY
            connectedPage.originYInitialized = true
        }
    }

    NumberAnimation {
        id: scrollAnimX
        objectName: "scrollAnimX"
        target: mapArea
        property: "scrollOffsetX"
        to: 0
        duration: 220
        easing.type: Easing.Linear
    }

    NumberAnimation {
        id: scrollAnimY
        objectName: "scrollAnimY"
        target: mapArea
        property: "scrollOffsetY"
        to: 0
        duration: 220
        easing.type: Easing.Linear
    }

    header: ToolBar {
        objectName: "toolBar"
        background: Rectangle {
            color: Theme.parchment
            border.color: Theme.border
            border.width: 1
        }

        RowLayout {
            anchors.fill: parent

            ToolButton {
                id: disconnectButton
                objectName: "disconnectButton"
                text: qsTr("← Disconnect")
                focusPolicy: Qt.NoFocus
                contentItem: Text {
                    text: disconnectButton.text
                    font: disconnectButton.font
                    color: Theme.foreground
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: {
                    if (connectedPage.stackView) {
                        connectedPage.stackView.pop()
                        connectedPage.stackView.pop()
                    } else {
                        connectedPage.back()
                    }
                }
            }

            Label {
                objectName: "titleLabel"
                text: connectedPage.ch ? qsTr("%1 — In game").arg(connectedPage.ch.name)
                                       : qsTr("In game")
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontTitle
                color: Theme.foreground
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
    }

    Item {
        id: contentArea
        objectName: "contentArea"
        // The page already places its content below the tool bar; moving it
        // down by the bar's height again would leave an empty band.
        anchors.fill: parent

        readonly property int leftBarWidth: 132
        readonly property int rightBarWidth: 140
        property int chatPanelHeight: 140
        readonly property int chatPanelMinHeight: 80
        readonly property int chatPanelMaxHeight: 400
        // The panel's height when the drag handle was pressed.
        property int chatDragStartHeight: 0

        Column {
            anchors.fill: parent
            spacing: 0

            Item {
                id: topRow
                objectName: "topRow"
                width: parent.width
                height: contentArea.height - contentArea.chatPanelHeight - chatDragHandle.height
                focus: true

                MouseArea {
                    anchors.fill: parent
                    onPressed: {
                        connectedPage.forceActiveFocus()
                        connectedPage.chatEntryMode = false
                    }
                }

                Row {
                    id: contentRow
                    anchors.fill: parent
                    spacing: 0

                    StatsPanel {
                        id: statsBar
                        objectName: "statsBar"
                        width: contentArea.leftBarWidth
                        height: parent.height
                        character: connectedPage.ch
                    }

                    MapView {
                        id: mapArea
                        objectName: "mapArea"
                        width: contentRow.width - statsBar.width - inventoryBar.width
                        height: parent.height
                        chunk: connectedPage.mapChunk
                        players: connectedPage.otherPlayers
                        character: connectedPage.ch
                        chunkCols: connectedPage.chunkCols
                        chunkRows: connectedPage.chunkRows
                        visibleCols: connectedPage.visibleCols
                        visibleRows: connectedPage.visibleRows
                        tileSize: connectedPage.tileSize
                        charSize: connectedPage.charSize
                        facingLeft: connectedPage.facingLeft
                        stepDuration: connectedPage.lastStepDuration
                    }

                    SidePanel {
                        id: inventoryBar
                        objectName: "inventoryBar"
                        width: contentArea.rightBarWidth
                        height: parent.height
                    }
                }
            }

            DragHandle {
                id: chatDragHandle
                objectName: "chatDragHandle"
                width: parent.width
                height: 8
                onDragStarted: contentArea.chatDragStartHeight = contentArea.chatPanelHeight
                onDragged: (distanceUp) => {
                    contentArea.chatPanelHeight = Math.max(contentArea.chatPanelMinHeight,
                        Math.min(contentArea.chatPanelMaxHeight,
                                 contentArea.chatDragStartHeight + distanceUp))
                }
            }

            ChatPanel {
                id: chatPanel
                objectName: "chatPanel"
                width: contentArea.width
                height: contentArea.chatPanelHeight
                entryMode: connectedPage.chatEntryMode
                onEntryLeft: connectedPage.chatEntryMode = false
                onDone: connectedPage.returnFocusToGame()
            }
        }
    }
}
