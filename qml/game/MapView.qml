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
    property real tileSize
    property real charSize
    property bool facingLeft: false
    // How long one step takes; other players glide a tile in this time.
    property int stepDuration: 220
    // Where the content is drawn, relative to where the chunk puts it; the
    // page animates it back to zero after each step.
    property alias scrollOffsetX: worldContent.scrollOffsetX
    property alias scrollOffsetY: worldContent.scrollOffsetY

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

            MapCells {
                id: mapCells
                objectName: "mapCells"
                anchors.fill: parent
                chunk: mapView.chunk
                client: App.client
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

            PlayerFiguresModel {
                id: figures
                source: mapView.players
            }

            Repeater {
                id: otherPlayersRepeater
                objectName: "otherPlayersRepeater"
                model: figures

                delegate: Figure {
                    id: otherPlayer
                    objectName: "otherPlayer"
                    required property int index
                    required property var model
                    // Role values are read through `model`: the roles x and y
                    // would otherwise collide with Item's own.
                    readonly property int tileX: model.x !== undefined ? model.x : 0
                    readonly property int tileY: model.y !== undefined ? model.y : 0
                    // Where the figure is drawn, in tiles: it glides to a
                    // neighbouring tile over one step and jumps further.
                    property real shownX: 0
                    property real shownY: 0
                    Component.onCompleted: {
                        shownX = tileX
                        shownY = tileY
                    }

                    function follow(animation, from, to) {
                        animation.stop()
                        if (Math.abs(to - from) > 1.5)
                            return false
                        animation.from = from
                        animation.to = to
                        animation.duration = mapView.stepDuration
                        animation.start()
                        return true
                    }
                    onTileXChanged: if (!follow(glideX, shownX, tileX)) shownX = tileX
                    onTileYChanged: if (!follow(glideY, shownY, tileY)) shownY = tileY

                    NumberAnimation {
                        id: glideX
                        target: otherPlayer
                        property: "shownX"
                    }
                    NumberAnimation {
                        id: glideY
                        target: otherPlayer
                        property: "shownY"
                    }

                    visible: !!mapView.chunk && mapView.chunkCols > 0 && mapView.chunkRows > 0
                    x: mapView.chunk
                       ? (shownX - mapView.chunk.originX) * mapView.tileSize
                         + (mapView.tileSize - mapView.charSize) / 2
                       : 0
                    y: mapView.chunk
                       ? (shownY - mapView.chunk.originY) * mapView.tileSize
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
