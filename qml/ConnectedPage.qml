import QtQuick
import QtQuick.Controls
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
    // The map decides its own scale; the page's figures follow it.
    readonly property real fittedTileSize: mapArea.fittedTileSize
    readonly property bool zoomed: mapArea.zoomed
    readonly property real tileSize: mapArea.tileSize
    readonly property real tileW: tileSize
    readonly property real tileH: tileSize
    readonly property real charSize: Math.min(tileW, tileH) * 0.75

    property alias keysHeld: moveKeys.keysHeld
    readonly property alias moveDx: moveKeys.moveDx
    readonly property alias moveDy: moveKeys.moveDy
    property bool facingLeft: false
    property bool chatEntryMode: false
    // The server's step time as the page starts: a second page must not
    // start at the default while the server has said otherwise.
    property int lastStepDuration: App.client.stepDurationMs
    property bool helpShown: false
    // A recording plays: the page shows what the server sent, and nothing
    // the player does goes out.
    readonly property ReplayPlayer replay: App.client.replay
    readonly property bool replaying: replay !== null && replay.active

    function tileColor(tileId) {
        return Theme.tileColor(tileId)
    }

    function doMove(dx, dy) {
        if ((dx === 0 && dy === 0) || replaying)
            return
        if (dx !== 0)
            facingLeft = dx < 0
        App.client.move(dx, dy)
        // A step the backend holds back (no link) is not shown either.
        if (App.client.linkState === GameLink.Connected)
            predictor.stepSent(dx, dy)
        walker.stepSent(dx, dy)
    }

    // A click on the map walks there; a click where no way leads shows so.
    function walkToPoint(item, x, y) {
        if (replaying)
            return
        const cell = mapArea.cellAt(item, x, y)
        if (!cell)
            return
        if (!walker.walkTo(cell.x, cell.y))
            mapArea.showNoWay(cell.x, cell.y)
        else if (!moveRepeatTimer.keysMove)
            moveRepeatTimer.skipFirstInterval() // a walk starts on the click
    }

    // Zoom keys: Ctrl with plus (or equals, its unshifted key), minus, or 0.
    function handleZoomKey(event) {
        if (!(event.modifiers & Qt.ControlModifier))
            return false
        switch (event.key) {
        case Qt.Key_Plus: case Qt.Key_Equal:
            mapArea.zoomIn()
            return true
        case Qt.Key_Minus: case Qt.Key_Underscore:
            mapArea.zoomOut()
            return true
        case Qt.Key_0:
            mapArea.resetZoom()
            return true
        default:
            return false
        }
    }

    function keyToDirection(key) {
        return moveKeys.keyToDirection(key)
    }

    // Space pauses, plus and minus double and halve the speed; every other
    // key but the help's is the player's and does nothing.
    function handleReplayKey(event) {
        switch (event.key) {
        case Qt.Key_Space:
            replay.togglePause()
            break
        case Qt.Key_Plus: case Qt.Key_Equal:
            replay.faster()
            break
        case Qt.Key_Minus: case Qt.Key_Underscore:
            replay.slower()
            break
        case Qt.Key_F1:
            helpShown = !helpShown
            break
        case Qt.Key_Escape:
            helpShown = false
            break
        default:
            return false
        }
        return true
    }

    function updateMoveDirection() {
        moveKeys.updateMoveDirection()
    }

    // Leaves the game for the login page; the link closes with it.
    function leaveGame() {
        App.client.disconnectFromGame()
        if (stackView) {
            stackView.pop()
            stackView.pop()
        } else {
            back()
        }
    }

    function returnFocusToGame() {
        chatEntryMode = false
        returnFocusTimer.restart()
    }

    function currentChatChannel() {
        return chatPanel.currentChannel()
    }

    Keys.onPressed: (event) => {
        if (handleZoomKey(event)) {
            event.accepted = true
            return
        }
        if (replaying) {
            // Movement keys are taken too, so that nothing behind the page
            // acts on them.
            handleReplayKey(event)
            event.accepted = true
            return
        }
        if (moveKeys.takeRepeat(event.key)) {
            moveRepeatTimer.resumePace()
            event.accepted = true
            return
        }
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && !chatPanel.typing) {
            chatEntryMode = true
            chatPanel.beginEntry()
            event.accepted = true
            return
        }
        if (!moveKeys.press(event.key))
            return
        // Keys take over from a walk; the help comes and goes on F1.
        if (keyToDirection(event.key)) {
            walker.cancel()
        } else if (event.key === Qt.Key_F1) {
            helpShown = !helpShown
        } else if (event.key === Qt.Key_Escape) {
            helpShown = false
            walker.cancel()
        }
        event.accepted = true
    }

    Keys.onReleased: (event) => {
        // The window system repeats a held key as release/press pairs; acting
        // on those would restart the step interval and stall movement.
        if (event.isAutoRepeat) {
            event.accepted = true
            return
        }
        moveKeys.release(event.key)
        event.accepted = true
    }

    Component.onCompleted: focusTimer.start()
    onVisibleChanged: if (visible) focusTimer.start()

    Timer {
        id: focusTimer
        interval: 50
        onTriggered: connectedPage.forceActiveFocus()
    }

    MoveKeys {
        id: moveKeys
    }

    Timer {
        id: returnFocusTimer
        interval: 50
        onTriggered: topRow.forceActiveFocus()
    }

    MapWalker {
        id: walker
        objectName: "walker"
        rules: App.client.walkRules
        chunk: connectedPage.mapChunk
        character: connectedPage.ch
        predictor: predictor
        stepDuration: connectedPage.lastStepDuration
    }

    // The player's own steps are drawn from the moment they go out; the
    // server's answers confirm them or take them back.
    StepPredictor {
        id: predictor
        objectName: "predictor"
        rules: App.client.walkRules
        chunk: connectedPage.mapChunk
        character: connectedPage.ch
        stepDuration: connectedPage.lastStepDuration
    }

    // One pace for keys and walks alike: a walk never steps faster than a
    // held key. Held keys win; a walk keeps at most a few steps in flight.
    StepPacer {
        id: moveRepeatTimer
        objectName: "moveRepeatTimer"
        readonly property bool keysMove: connectedPage.moveDx !== 0 || connectedPage.moveDy !== 0
        interval: connectedPage.lastStepDuration
        dx: keysMove ? connectedPage.moveDx : walker.dx
        dy: keysMove ? connectedPage.moveDy : walker.dy
        // No step goes out while the banner says play cannot go on, nor
        // while a recording plays.
        enabled: mapArea.visible && !linkBanner.shown && !connectedPage.replaying
        onStep: (dx, dy) => {
            if (moveRepeatTimer.keysMove || walker.readyForStep())
                connectedPage.doMove(dx, dy)
        }
    }

    Connections {
        target: App.client
        function onStepDurationMsChanged() { connectedPage.lastStepDuration = App.client.stepDurationMs }
    }

    header: GameToolBar {
        objectName: "toolBar"
        characterName: connectedPage.ch ? connectedPage.ch.name : ""
        hasCharacter: !!connectedPage.ch
        linkState: App.client.linkState
        roundTripMs: App.client.roundTripMs
        serverNotAnswering: App.client.serverNotAnswering
        replay: connectedPage.replay
        onLeaveRequested: connectedPage.leaveGame()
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
                    id: topRowMouseArea
                    objectName: "topRowMouseArea"
                    anchors.fill: parent
                    onPressed: {
                        connectedPage.forceActiveFocus()
                        connectedPage.chatEntryMode = false
                    }
                    onClicked: (mouse) => connectedPage.walkToPoint(topRowMouseArea, mouse.x, mouse.y)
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
                        charSize: connectedPage.charSize
                        facingLeft: connectedPage.facingLeft
                        stepDuration: connectedPage.lastStepDuration
                        walker: walker
                        predictor: predictor

                    }

                    SidePanel {
                        id: inventoryBar
                        objectName: "inventoryBar"
                        width: contentArea.rightBarWidth
                        height: parent.height
                    }
                }

                LinkBanner {
                    id: linkBanner
                    objectName: "linkBanner"
                    x: mapArea.x + 12
                    y: 12
                    width: mapArea.width - 24
                    height: implicitHeight
                    linkState: App.client.linkState
                    reconnectInSeconds: App.client.reconnectInSeconds
                    errorText: App.client.gameError
                    onReconnectRequested: App.client.reconnectNow()
                    onLeaveRequested: connectedPage.leaveGame()
                    onDismissed: App.client.dismissGameError()
                }

                Rectangle {
                    objectName: "replayErrorBanner"
                    visible: connectedPage.replaying && connectedPage.replay.errorString !== ""
                    x: mapArea.x + 12
                    y: linkBanner.visible ? linkBanner.y + linkBanner.height + 8 : 12
                    width: mapArea.width - 24
                    height: replayErrorText.implicitHeight + 16
                    radius: 4
                    color: Theme.parchment
                    border.color: Theme.border

                    Text {
                        id: replayErrorText
                        objectName: "replayErrorText"
                        anchors.fill: parent
                        anchors.margins: 8
                        text: connectedPage.replaying ? connectedPage.replay.errorString : ""
                        // The reader's words include what the file says.
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.foreground
                        font.pixelSize: Theme.fontSmall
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
                sendingEnabled: !connectedPage.replaying
                onEntryLeft: connectedPage.chatEntryMode = false
                onDone: connectedPage.returnFocusToGame()
            }
        }

        HelpOverlay {
            objectName: "helpOverlay"
            anchors.centerIn: parent
            visible: connectedPage.helpShown
            onCloseRequested: connectedPage.helpShown = false
        }
    }
}
