pragma ComponentBehavior: Bound

import QtQuick
import Tavra.Client

// The map: the chunk's cells, the player's figure and the others' figures.
// The chunk's outer ring of cells is laid out but kept out of view, so a
// step can scroll the picture by one cell without showing a gap.
Item {
    id: mapView

    property MapChunkModel chunk
    property OtherPlayersModel players
    property GameCharacterData character
    property int chunkCols
    property int chunkRows
    property int visibleCols
    property int visibleRows
    readonly property real fittedTileSize: (visibleCols <= 0 || visibleRows <= 0)
                                           ? 32
                                           : Math.min(width / visibleCols, height / visibleRows)
    readonly property real tileSize: fittedTileSize
    property real charSize
    property bool facingLeft: false
    // How long one step takes. Taken for the page's sake only: this design
    // moves the other players' figures a whole tile at once.
    property int stepDuration: 220
    // Where the content is drawn, relative to where the chunk puts it;
    // animated back to zero after each step.
    property alias scrollOffsetX: worldContent.scrollOffsetX
    property alias scrollOffsetY: worldContent.scrollOffsetY
    // This design neither zooms nor walks to a clicked cell.
    readonly property bool zoomed: false
    function zoomIn() { }
    function zoomOut() { }
    function resetZoom() { }
    property MapWalker walker
    // Taken for the page's sake only: this design shows a step when the
    // server has answered it.
    property StepPredictor predictor
    property int prevOriginX: 0
    property int prevOriginY: 0
    property bool originXInitialized: false
    property bool originYInitialized: false

    // A new origin slides the picture into place over one step; a jump past
    // the chunk is shown at once.
    function followOrigin(animation, delta, cells) {
        if (delta === 0)
            return
        animation.stop()
        if (Math.abs(delta) >= cells) {
            worldContent[animation.property] = 0
            return
        }
        animation.from = delta * tileSize
        animation.duration = stepDuration
        animation.start()
    }

    Connections {
        target: mapView.chunk
        function onOriginXChanged() {
            if (mapView.originXInitialized)
                mapView.followOrigin(scrollAnimX, mapView.chunk.originX - mapView.prevOriginX,
                                     mapView.chunkCols)
            mapView.prevOriginX = mapView.chunk.originX
            mapView.originXInitialized = true
        }
        function onOriginYChanged() {
            if (mapView.originYInitialized)
                mapView.followOrigin(scrollAnimY, mapView.chunk.originY - mapView.prevOriginY,
                                     mapView.chunkRows)
            mapView.prevOriginY = mapView.chunk.originY
            mapView.originYInitialized = true
        }
    }

    NumberAnimation {
        id: scrollAnimX
        objectName: "scrollAnimX"
        target: worldContent
        property: "scrollOffsetX"
        to: 0
        easing.type: Easing.Linear
    }

    NumberAnimation {
        id: scrollAnimY
        objectName: "scrollAnimY"
        target: worldContent
        property: "scrollOffsetY"
        to: 0
        easing.type: Easing.Linear
    }

    function cellAt(item, x, y) { return null }
    function showNoWay(x, y) { }

    visible: !!chunk && chunk.chunkWidth > 0 && chunk.chunkHeight > 0
    clip: true

    Rectangle {
        anchors.fill: parent
        color: Theme.parchment
    }

    Item {
        id: gameViewport
        objectName: "gameViewport"
        width: mapView.tileSize * mapView.visibleCols
        height: mapView.tileSize * mapView.visibleRows
        x: (mapView.width - width) / 2
        y: (mapView.height - height) / 2
        clip: true

        Item {
            id: worldContent
            objectName: "worldContent"
            property real scrollOffsetX: 0
            property real scrollOffsetY: 0
            x: -mapView.tileSize + scrollOffsetX
            y: -mapView.tileSize + scrollOffsetY
            width: mapView.tileSize * mapView.chunkCols
            height: mapView.tileSize * mapView.chunkRows

            Grid {
                id: mapGrid
                objectName: "mapGrid"
                anchors.fill: parent
                columns: mapView.chunkCols
                rows: mapView.chunkRows

                Repeater {
                    model: mapView.chunk

                    delegate: Item {
                        id: cell
                        objectName: "cell"
                        required property var itemIds
                        required property int tileId
                        readonly property var ids: itemIds !== undefined ? itemIds : []
                        width: mapView.tileSize
                        height: mapView.tileSize

                        Repeater {
                            model: cell.ids
                            delegate: SpriteImage {
                                objectName: "itemLayer"
                                required property int modelData
                                spritePath: App.client.itemSpritePath(modelData)
                                spriteRect: App.client.itemSpriteRect(modelData)
                                anchors.fill: parent
                            }
                        }

                        Rectangle {
                            objectName: "fallback"
                            anchors.fill: parent
                            visible: !cell.ids.some(id => App.client.itemSpritePath(id) !== "")
                            color: Theme.tileColor(cell.tileId)
                            border.width: 1
                            border.color: Theme.cellBorder
                        }
                    }
                }
            }

            Figure {
                id: localCharacterItem
                objectName: "localCharacterItem"
                readonly property GameCharacterData character: mapView.character
                visible: !!character && character.characterId !== 0 && !!mapView.chunk
                         && mapView.chunkCols > 0 && mapView.chunkRows > 0
                // The local figure stays put while the map scrolls under it.
                x: (character && mapView.chunk)
                   ? (character.x - mapView.chunk.originX) * mapView.tileSize
                     + (mapView.tileSize - mapView.charSize) / 2 - worldContent.scrollOffsetX
                   : 0
                y: (character && mapView.chunk)
                   ? (character.y - mapView.chunk.originY) * mapView.tileSize
                     + (mapView.tileSize - mapView.charSize) / 2 - 18 - worldContent.scrollOffsetY
                   : 0
                size: mapView.charSize
                nameRoom: mapView.tileSize * 4
                name: character ? character.name : ""
                className: character ? character.className : ""
                facingLeft: mapView.facingLeft
                circleColor: Theme.localCharacter
                circleBorderWidth: 2
                circleBorderDarker: 1.3
                spriteObjectName: "characterSprite"
                circleObjectName: "characterCircle"
            }

            Repeater {
                id: otherPlayersRepeater
                objectName: "otherPlayersRepeater"
                model: mapView.players

                delegate: Figure {
                    id: otherPlayer
                    objectName: "otherPlayer"
                    // Role values are read through `model`: the roles x and y
                    // would otherwise collide with Item's own.
                    required property var model
                    readonly property int tileX: model.x !== undefined ? model.x : 0
                    readonly property int tileY: model.y !== undefined ? model.y : 0
                    visible: !!mapView.chunk && mapView.chunkCols > 0 && mapView.chunkRows > 0
                    x: mapView.chunk
                       ? (tileX - mapView.chunk.originX) * mapView.tileSize
                         + (mapView.tileSize - mapView.charSize) / 2
                       : 0
                    y: mapView.chunk
                       ? (tileY - mapView.chunk.originY) * mapView.tileSize
                         + (mapView.tileSize - mapView.charSize) / 2 - 18
                       : 0
                    size: mapView.charSize
                    nameRoom: mapView.tileSize * 4
                    name: model.name !== undefined ? model.name : ""
                    className: model.className !== undefined ? model.className : ""
                    facingLeft: model.facingLeft !== undefined ? model.facingLeft : false
                    circleColor: Theme.otherCharacter
                    spriteObjectName: "otherPlayerSprite"
                    circleObjectName: "otherPlayerCircle"
                }
            }
        }
    }
}
