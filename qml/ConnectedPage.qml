import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Page {
    id: connectedPage
    focus: true

    signal back()

    property var stackView: null
    property var ch: client.gameCharacter
    property var mapChunk: client.mapChunk
    property var otherPlayers: client.otherPlayers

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
    property int lastStepDuration: 220

    function tileColor(tileId) {
        switch (tileId) {
        case 1: return "#5a7d4a"
        case 2: return "#4a6a8a"
        case 3: return "#8a6a4a"
        default: return "black"
        }
    }

    function doMove(dx, dy) {
        if (dx === 0 && dy === 0)
            return
        if (dx !== 0)
            facingLeft = dx < 0
        client.move(dx, dy)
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
        if (chatTabBar.currentIndex === 0)
            return "local"
        if (chatTabBar.currentIndex === 1)
            return "global"
        return "server"
    }

    function sendChatLine() {
        const text = chatInput.text.trim()
        if (text !== "") {
            client.sendChat(currentChatChannel(), text)
            chatInput.text = ""
        }
        returnFocusToGame()
    }

    Keys.onPressed: (event) => {
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && !chatInput.activeFocus) {
            chatEntryMode = true
            chatInput.forceActiveFocus()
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
        const held = keysHeld
        delete held[event.key]
        keysHeld = held
        updateMoveDirection()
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
        id: returnFocusTimer
        interval: 50
        onTriggered: topRow.forceActiveFocus()
    }

    Timer {
        id: moveRepeatTimer
        objectName: "moveRepeatTimer"
        interval: connectedPage.lastStepDuration
        repeat: true
        running: (connectedPage.moveDx !== 0 || connectedPage.moveDy !== 0) && mapArea.visible
        onTriggered: connectedPage.doMove(connectedPage.moveDx, connectedPage.moveDy)
    }

    Connections {
        target: client
        function onStepDurationMsChanged() { connectedPage.lastStepDuration = client.stepDurationMs }
    }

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
        target: worldContent
        property: "scrollOffsetX"
        to: 0
        duration: 220
        easing.type: Easing.Linear
    }

    NumberAnimation {
        id: scrollAnimY
        objectName: "scrollAnimY"
        target: worldContent
        property: "scrollOffsetY"
        to: 0
        duration: 220
        easing.type: Easing.Linear
    }

    header: ToolBar {
        objectName: "toolBar"
        background: Rectangle {
            color: "#2d2520"
            border.color: "#4a3f35"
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
                    color: "#e8dcc8"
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
                font.pixelSize: 18
                color: "#e8dcc8"
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
    }

    component Caption: Label {
        font.pixelSize: 10
        color: "#a89888"
    }

    component StatBar: ColumnLayout {
        id: statBar
        property string caption
        property int value: 0
        property color fillColor
        spacing: 2
        Layout.fillWidth: true

        Caption { text: statBar.caption }
        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            Rectangle {
                id: barTrack
                objectName: "bar"
                Layout.fillWidth: true
                height: 12
                radius: 2
                color: "#2d2520"
                border.color: "#4a3f35"
                border.width: 1
                Rectangle {
                    objectName: "fill"
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.leftMargin: 1
                    anchors.topMargin: 1
                    height: barTrack.height - 2
                    radius: 1
                    color: statBar.fillColor
                    width: barTrack.width * (statBar.value > 0 ? Math.min(1, statBar.value / 100) : 0)
                }
            }
            Label {
                objectName: "value"
                text: statBar.value
                font.pixelSize: 11
                color: "#e8dcc8"
                Layout.preferredWidth: 24
                horizontalAlignment: Text.AlignRight
            }
        }
    }

    component SkillRow: RowLayout {
        id: skillRow
        property string caption
        property int value: 0
        spacing: 6
        Layout.fillWidth: true
        Caption { text: skillRow.caption }
        Label {
            objectName: "value"
            text: skillRow.value
            font.pixelSize: 11
            color: "#e8dcc8"
            horizontalAlignment: Text.AlignRight
            Layout.fillWidth: true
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
                    onPressed: (mouse) => {
                        connectedPage.forceActiveFocus()
                        connectedPage.chatEntryMode = false
                    }
                }

                Row {
                    id: contentRow
                    anchors.fill: parent
                    spacing: 0

                    Rectangle {
                        id: statsBar
                        objectName: "statsBar"
                        width: contentArea.leftBarWidth
                        height: parent.height
                        color: "#1e1916"
                        border.color: "#4a3f35"
                        border.width: 1

                        ColumnLayout {
                            id: statsColumn
                            anchors.fill: parent
                            anchors.margins: 10
                            // Natural height of the rows without the gaps; the gaps
                            // shrink when the window is too low for all rows.
                            readonly property real rowsHeight: {
                                let total = 0
                                for (let i = 0; i < children.length; ++i) {
                                    const child = children[i]
                                    total += child.Layout.preferredHeight > 0
                                             ? child.Layout.preferredHeight : child.implicitHeight
                                }
                                return total
                            }
                            spacing: Math.max(4, Math.min(14, (height - rowsHeight)
                                                              / Math.max(1, children.length - 1)))

                            Label {
                                objectName: "nameLabel"
                                text: connectedPage.ch ? connectedPage.ch.name : ""
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.bold: true
                                color: "#e8dcc8"
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Label {
                                objectName: "classLabel"
                                text: connectedPage.ch ? connectedPage.ch.className : ""
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                color: "#a89888"
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Item { Layout.preferredHeight: 4 }
                            StatBar {
                                objectName: "hpBar"
                                caption: qsTr("HP")
                                value: connectedPage.ch ? connectedPage.ch.hitpoints : 0
                                fillColor: "#8b3a3a"
                            }
                            StatBar {
                                objectName: "mpBar"
                                caption: qsTr("MP")
                                value: connectedPage.ch ? connectedPage.ch.manapoints : 0
                                fillColor: "#3a5a8b"
                            }
                            Item { Layout.preferredHeight: 2 }
                            RowLayout {
                                spacing: 6
                                Layout.fillWidth: true
                                Caption { text: qsTr("Lv") }
                                Label {
                                    objectName: "levelValue"
                                    text: connectedPage.ch ? connectedPage.ch.level : 0
                                    font.pixelSize: 13
                                    font.bold: true
                                    color: "#c9a227"
                                    Layout.fillWidth: true
                                }
                            }
                            RowLayout {
                                spacing: 6
                                Layout.fillWidth: true
                                Caption { text: qsTr("XP") }
                                Label {
                                    objectName: "experienceValue"
                                    text: connectedPage.ch ? connectedPage.ch.experience : 0
                                    font.pixelSize: 11
                                    color: "#e8dcc8"
                                    Layout.fillWidth: true
                                }
                            }
                            Item { Layout.preferredHeight: 6 }
                            Label {
                                text: qsTr("Skills")
                                font.pixelSize: 10
                                font.bold: true
                                color: "#a89888"
                                Layout.fillWidth: true
                            }
                            SkillRow {
                                objectName: "meleeRow"
                                caption: qsTr("Melee")
                                value: connectedPage.ch ? connectedPage.ch.meleeFightingSkill : 0
                            }
                            SkillRow {
                                objectName: "rangedRow"
                                caption: qsTr("Ranged")
                                value: connectedPage.ch ? connectedPage.ch.rangedFightingSkill : 0
                            }
                            SkillRow {
                                objectName: "magicRow"
                                caption: qsTr("Magic")
                                value: connectedPage.ch ? connectedPage.ch.magicLevel : 0
                            }
                            SkillRow {
                                objectName: "capacityRow"
                                caption: qsTr("Capacity")
                                value: connectedPage.ch ? connectedPage.ch.capacity : 0
                            }
                            Item { Layout.fillHeight: true }
                        }
                    }

                    Item {
                        id: mapArea
                        objectName: "mapArea"
                        width: contentRow.width - statsBar.width - inventoryBar.width
                        height: parent.height
                        visible: !!connectedPage.mapChunk && connectedPage.mapChunk.chunkWidth > 0
                                 && connectedPage.mapChunk.chunkHeight > 0
                        clip: true

                        Rectangle {
                            anchors.fill: parent
                            color: "#2d2520"
                        }

                        Item {
                            id: gameViewport
                            objectName: "gameViewport"
                            width: connectedPage.tileSize * connectedPage.visibleCols
                            height: connectedPage.tileSize * connectedPage.visibleRows
                            x: (mapArea.width - width) / 2
                            y: (mapArea.height - height) / 2
                            clip: true

                            Item {
                                id: worldContent
                                objectName: "worldContent"
                                property real scrollOffsetX: 0
                                property real scrollOffsetY: 0
                                x: -connectedPage.tileSize + scrollOffsetX
                                y: -connectedPage.tileSize + scrollOffsetY
                                width: connectedPage.tileSize * connectedPage.chunkCols
                                height: connectedPage.tileSize * connectedPage.chunkRows

                                Grid {
                                    id: mapGrid
                                    objectName: "mapGrid"
                                    anchors.fill: parent
                                    columns: connectedPage.chunkCols
                                    rows: connectedPage.chunkRows

                                    Repeater {
                                        model: connectedPage.mapChunk ? connectedPage.mapChunk : null

                                        delegate: Item {
                                            id: cell
                                            objectName: "cell"
                                            required property var itemIds
                                            required property var tileId
                                            readonly property var ids: itemIds !== undefined ? itemIds : []
                                            width: connectedPage.tileW
                                            height: connectedPage.tileH

                                            Repeater {
                                                model: cell.ids
                                                delegate: Image {
                                                    objectName: "itemLayer"
                                                    required property int modelData
                                                    readonly property string spritePath: client.itemSpritePath(modelData)
                                                    readonly property rect spriteRect: client.itemSpriteRect(modelData)
                                                    anchors.fill: parent
                                                    visible: spritePath !== ""
                                                    source: spritePath
                                                    sourceClipRect: spriteRect.width > 0
                                                                    ? Qt.rect(spriteRect.x, spriteRect.y,
                                                                              spriteRect.width, spriteRect.height)
                                                                    : undefined
                                                    fillMode: Image.Stretch
                                                    smooth: true
                                                }
                                            }

                                            Rectangle {
                                                objectName: "fallback"
                                                anchors.fill: parent
                                                visible: !cell.ids.some(id => client.itemSpritePath(id) !== "")
                                                color: (cell.tileId !== undefined && cell.tileId > 0)
                                                       ? connectedPage.tileColor(cell.tileId) : "black"
                                                border.width: 1
                                                border.color: Qt.rgba(0.2, 0.2, 0.2, 0.5)
                                            }
                                        }
                                    }
                                }

                                Item {
                                    id: localCharacterItem
                                    objectName: "localCharacterItem"
                                    visible: !!connectedPage.ch && connectedPage.ch.characterId !== 0
                                             && !!connectedPage.mapChunk
                                             && connectedPage.chunkCols > 0 && connectedPage.chunkRows > 0
                                    width: connectedPage.charSize
                                    height: 18 + connectedPage.charSize
                                    x: (connectedPage.ch && connectedPage.mapChunk)
                                       ? (connectedPage.ch.x - connectedPage.mapChunk.originX) * connectedPage.tileW
                                         + (connectedPage.tileW - connectedPage.charSize) / 2
                                         - worldContent.scrollOffsetX
                                       : 0
                                    y: (connectedPage.ch && connectedPage.mapChunk)
                                       ? (connectedPage.ch.y - connectedPage.mapChunk.originY) * connectedPage.tileH
                                         + (connectedPage.tileH - connectedPage.charSize) / 2 - 18
                                         - worldContent.scrollOffsetY
                                       : 0

                                    NameLabel {
                                        text: connectedPage.ch ? connectedPage.ch.name : ""
                                    }

                                    Image {
                                        id: characterSprite
                                        objectName: "characterSprite"
                                        readonly property string spritePath: connectedPage.ch
                                            ? client.creatureSpritePath(connectedPage.ch.className) : ""
                                        readonly property rect spriteRect: connectedPage.ch
                                            ? client.creatureSpriteRect(connectedPage.ch.className) : Qt.rect(0, 0, 0, 0)
                                        y: 18
                                        width: connectedPage.charSize
                                        height: connectedPage.charSize
                                        visible: spritePath !== ""
                                        source: spritePath
                                        sourceClipRect: spriteRect.width > 0
                                                        ? Qt.rect(spriteRect.x, spriteRect.y,
                                                                  spriteRect.width, spriteRect.height)
                                                        : undefined
                                        fillMode: Image.Stretch
                                        smooth: true
                                        mirror: connectedPage.facingLeft
                                    }

                                    Rectangle {
                                        objectName: "characterCircle"
                                        visible: !characterSprite.visible
                                        y: 18
                                        width: connectedPage.charSize
                                        height: connectedPage.charSize
                                        radius: connectedPage.charSize / 2
                                        color: "purple"
                                        border.width: 2
                                        border.color: Qt.darker("purple", 1.3)
                                    }
                                }

                                Repeater {
                                    id: otherPlayersRepeater
                                    objectName: "otherPlayersRepeater"
                                    model: connectedPage.otherPlayers ? connectedPage.otherPlayers : null

                                    delegate: Item {
                                        id: otherPlayer
                                        objectName: "otherPlayer"
                                        // Role values are read through `model`: the roles x
                                        // and y would otherwise collide with Item's own.
                                        readonly property int tileX: model.x !== undefined ? model.x : 0
                                        readonly property int tileY: model.y !== undefined ? model.y : 0
                                        readonly property string playerName: model.name !== undefined ? model.name : ""
                                        readonly property var playerClass: model.className
                                        readonly property bool playerFacingLeft: model.facingLeft !== undefined
                                                                                 ? model.facingLeft : false
                                        visible: !!connectedPage.mapChunk
                                                 && connectedPage.chunkCols > 0 && connectedPage.chunkRows > 0
                                        width: connectedPage.charSize
                                        height: 18 + connectedPage.charSize
                                        x: connectedPage.mapChunk
                                           ? (tileX - connectedPage.mapChunk.originX) * connectedPage.tileW
                                             + (connectedPage.tileW - connectedPage.charSize) / 2
                                           : 0
                                        y: connectedPage.mapChunk
                                           ? (tileY - connectedPage.mapChunk.originY) * connectedPage.tileH
                                             + (connectedPage.tileH - connectedPage.charSize) / 2 - 18
                                           : 0

                                        NameLabel {
                                            text: otherPlayer.playerName
                                        }

                                        Image {
                                            id: otherPlayerSprite
                                            objectName: "otherPlayerSprite"
                                            readonly property string spritePath: otherPlayer.playerClass !== undefined
                                                ? client.creatureSpritePath(otherPlayer.playerClass) : ""
                                            readonly property rect spriteRect: otherPlayer.playerClass !== undefined
                                                ? client.creatureSpriteRect(otherPlayer.playerClass) : Qt.rect(0, 0, 0, 0)
                                            y: 18
                                            width: connectedPage.charSize
                                            height: connectedPage.charSize
                                            visible: spritePath !== ""
                                            source: spritePath
                                            sourceClipRect: spriteRect.width > 0
                                                            ? Qt.rect(spriteRect.x, spriteRect.y,
                                                                      spriteRect.width, spriteRect.height)
                                                            : undefined
                                            fillMode: Image.Stretch
                                            smooth: true
                                            mirror: otherPlayer.playerFacingLeft
                                        }

                                        Rectangle {
                                            objectName: "otherPlayerCircle"
                                            visible: !otherPlayerSprite.visible
                                            y: 18
                                            width: connectedPage.charSize
                                            height: connectedPage.charSize
                                            radius: connectedPage.charSize / 2
                                            color: "#c9a227"
                                            border.width: 1
                                            border.color: Qt.darker("#c9a227", 1.2)
                                        }
                                    }
                                }
                            }
                        }
                    }

                    Rectangle {
                        id: inventoryBar
                        objectName: "inventoryBar"
                        width: contentArea.rightBarWidth
                        height: parent.height
                        color: "#1e1916"
                        border.color: "#4a3f35"
                        border.width: 1

                        ColumnLayout {
                            anchors.fill: parent
                            anchors.margins: 4
                            spacing: 6

                            Label {
                                text: qsTr("Map")
                                font.pixelSize: 10
                                font.bold: true
                                color: "#a89888"
                                Layout.alignment: Qt.AlignHCenter
                            }

                            Rectangle {
                                id: minimapFrame
                                objectName: "minimapFrame"
                                property int refreshCounter: 0
                                Layout.fillWidth: true
                                Layout.preferredHeight: width
                                color: "#100e0c"
                                border.color: "#4a3f35"
                                border.width: 1

                                Connections {
                                    target: client.minimapStore !== undefined ? client.minimapStore : null
                                    ignoreUnknownSignals: true
                                    function onMinimapChanged() { minimapFrame.refreshCounter++ }
                                    function onPlayerPositionChanged() { minimapFrame.refreshCounter++ }
                                }

                                Image {
                                    objectName: "minimapImage"
                                    anchors.fill: parent
                                    anchors.margins: 1
                                    source: "image://minimap/viewport/" + minimapFrame.refreshCounter
                                    cache: false
                                    smooth: false
                                    fillMode: Image.Stretch
                                }
                            }

                            Label {
                                text: qsTr("Inventory")
                                font.pixelSize: 12
                                font.bold: true
                                color: "#a89888"
                                Layout.alignment: Qt.AlignHCenter
                            }

                            Label {
                                text: qsTr("(Coming soon)")
                                font.pixelSize: 10
                                color: "#6a5a4a"
                                Layout.alignment: Qt.AlignHCenter
                            }

                            Item { Layout.fillHeight: true }
                        }
                    }
                }
            }

            Rectangle {
                id: chatDragHandle
                objectName: "chatDragHandle"
                width: parent.width
                height: 8
                color: chatDragMouseArea.containsMouse ? "#4a3f35" : "#3d3528"

                Row {
                    anchors.centerIn: parent
                    spacing: 4
                    Repeater {
                        model: 3
                        Rectangle {
                            width: 4
                            height: 4
                            radius: 2
                            color: "#6a5a4a"
                        }
                    }
                }

                MouseArea {
                    id: chatDragMouseArea
                    objectName: "chatDragMouseArea"
                    property real startY: 0
                    property int startHeight: 0
                    anchors.fill: parent
                    cursorShape: Qt.SplitVCursor
                    hoverEnabled: true
                    preventStealing: true
                    onPressed: (mouse) => {
                        startY = mapToItem(contentArea, mouse.x, mouse.y).y
                        startHeight = contentArea.chatPanelHeight
                    }
                    onPositionChanged: (mouse) => {
                        if (!pressed)
                            return
                        const y = mapToItem(contentArea, mouse.x, mouse.y).y
                        contentArea.chatPanelHeight = Math.max(contentArea.chatPanelMinHeight,
                            Math.min(contentArea.chatPanelMaxHeight, startHeight + (startY - y)))
                    }
                }
            }

            Rectangle {
                id: chatPanel
                objectName: "chatPanel"
                width: contentArea.width
                height: contentArea.chatPanelHeight
                color: "#1e1916"
                border.color: "#4a3f35"
                border.width: 1

                Column {
                    anchors.fill: parent
                    anchors.margins: 6
                    spacing: 4

                    TabBar {
                        id: chatTabBar
                        objectName: "chatTabBar"
                        width: parent.width - 12
                        height: 28
                        background: Rectangle {
                            color: "#2d2520"
                            border.color: "#4a3f35"
                        }

                        component ChatTab: TabButton {
                            id: tab
                            font.pixelSize: 11
                            focusPolicy: Qt.NoFocus
                            contentItem: Text {
                                text: tab.text
                                font: tab.font
                                color: "#e8dcc8"
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            background: Rectangle {
                                color: tab.checked ? "#4a3f35" : "transparent"
                            }
                        }

                        ChatTab { text: qsTr("Local") }
                        ChatTab { text: qsTr("Global") }
                        ChatTab { text: qsTr("Server") }
                    }

                    ListView {
                        id: chatMessageList
                        objectName: "chatMessageList"
                        width: parent.width - 12
                        // Leaves room for the margins, the spacing and the input row,
                        // so the input line is never cut off at the window's edge.
                        height: chatPanel.height - chatTabBar.height - 46
                        clip: true
                        model: client.chatMessages
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar { }

                        // Follows new lines while the player is at the end; once they
                        // scroll up it stays put until they come back to the end.
                        property bool followEnd: true
                        property bool autoScrolling: false

                        function scrollToEnd() {
                            autoScrolling = true
                            positionViewAtEnd()
                            autoScrolling = false
                            followEnd = true
                        }

                        onContentYChanged: if (!autoScrolling) followEnd = atYEnd
                        onCountChanged: if (followEnd) Qt.callLater(scrollToEnd)
                        onHeightChanged: if (followEnd) Qt.callLater(scrollToEnd)

                        delegate: Item {
                            id: chatRow
                            required property var channel
                            required property var senderName
                            required property var text
                            width: ListView.view.width
                            height: 20

                            Label {
                                objectName: "chatLine"
                                anchors.left: parent.left
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 4
                                font.pixelSize: 10
                                color: "#c8b898"
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                                text: (chatRow.channel ? "[" + chatRow.channel + "] " : "")
                                      + (chatRow.senderName ? chatRow.senderName : "")
                                      + ": " + (chatRow.text ? chatRow.text : "")
                            }
                        }
                    }

                    RowLayout {
                        width: parent.width - 12
                        height: 26
                        spacing: 6

                        Item {
                            z: 1
                            Layout.preferredHeight: 24
                            Layout.preferredWidth: parent.width - sendChatButton.width - 6

                            TextField {
                                id: chatInput
                                objectName: "chatInput"
                                anchors.fill: parent
                                font.pixelSize: 11
                                color: "#e8dcc8"
                                placeholderText: connectedPage.chatEntryMode ? qsTr("Type a message...")
                                                                             : qsTr("Press Enter to chat")
                                placeholderTextColor: "#6a5a4a"
                                topPadding: 2
                                bottomPadding: 2
                                background: Rectangle {
                                    color: "#2d2520"
                                    border.color: "#4a3f35"
                                    border.width: 1
                                    radius: 2
                                }
                                onAccepted: connectedPage.sendChatLine()
                                onActiveFocusChanged: if (!activeFocus) connectedPage.chatEntryMode = false
                                Keys.onEscapePressed: connectedPage.returnFocusToGame()
                            }

                            // Outside chat entry mode a click must not take the
                            // keyboard from the game; Return opens the field.
                            MouseArea {
                                objectName: "chatInputGuard"
                                anchors.fill: parent
                                acceptedButtons: connectedPage.chatEntryMode ? Qt.NoButton : Qt.LeftButton
                            }
                        }

                        Button {
                            id: sendChatButton
                            objectName: "sendChatButton"
                            text: qsTr("Send")
                            Layout.preferredWidth: 60
                            Layout.preferredHeight: 24
                            font.pixelSize: 11
                            focusPolicy: Qt.NoFocus
                            contentItem: Text {
                                text: sendChatButton.text
                                font: sendChatButton.font
                                color: "#e8dcc8"
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            background: Rectangle {
                                color: sendChatButton.pressed ? "#4a3f35" : "#3d3528"
                                border.color: "#4a3f35"
                            }
                            onClicked: connectedPage.sendChatLine()
                        }
                    }
                }
            }
        }
    }

    // Centred over the figure and allowed to be wider than it, so names stay
    // readable on small tiles; only very long names are elided.
    component NameLabel: Label {
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, Math.max(parent.width, connectedPage.tileSize * 4))
        height: 16
        font.pixelSize: 11
        color: "#e8dcc8"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignBottom
        elide: Text.ElideRight
        textFormat: Text.PlainText
    }
}
