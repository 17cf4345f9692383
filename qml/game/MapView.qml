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
    // The size at which the inner cells fill the view; the tile size unless
    // the player has zoomed in.
    readonly property real fittedTileSize: (visibleCols <= 0 || visibleRows <= 0)
                                           ? 32
                                           : Math.min(width / visibleCols, height / visibleRows)
    // A chosen size at or below the fitted one (the window has grown) is fit.
    readonly property bool zoomed: MapZoom.level > fittedTileSize
    readonly property real tileSize: zoomed ? MapZoom.level : fittedTileSize
    property real charSize
    property bool facingLeft: false
    // How long one step takes; other players glide a tile in this time.
    property int stepDuration: 220
    // Where the content is drawn, relative to where the chunk puts it; the
    // page animates it back to zero after each step.
    property alias scrollOffsetX: worldContent.scrollOffsetX
    property alias scrollOffsetY: worldContent.scrollOffsetY
    // Runs the player's own figure ahead of the server's position while its
    // steps are on their way; the lead is how far, in tiles.
    property StepPredictor predictor
    readonly property real leadX: predictor ? predictor.leadX : 0
    readonly property real leadY: predictor ? predictor.leadY : 0
    // The cell the lead is measured from: the server's position once the
    // map's origin has followed it. The figure and the view use it alike.
    readonly property int baseX: predictor ? predictor.baseX : (character ? character.x : 0)
    readonly property int baseY: predictor ? predictor.baseY : (character ? character.y : 0)
    // The map origin last seen, per axis, and whether one has been seen.
    property int prevOriginX: 0
    property int prevOriginY: 0
    property bool originXInitialized: false
    property bool originYInitialized: false
    // Zoomed in past the fitted size, the view shows fewer cells than the
    // chunk's inner ones and follows the character within the chunk.
    function zoomIn() { MapZoom.zoomIn(fittedTileSize) }
    function zoomOut() { MapZoom.zoomOut(fittedTileSize) }
    function resetZoom() { MapZoom.reset() }

    WheelHandler {
        id: zoomWheel
        objectName: "zoomWheel"
        acceptedModifiers: Qt.ControlModifier
        // A touchpad sends many small turns; a notch is 120.
        property real turned: 0
        onWheel: (event) => {
            zoomWheel.turned += event.angleDelta.y
            while (zoomWheel.turned >= 120) {
                mapView.zoomIn()
                zoomWheel.turned -= 120
            }
            while (zoomWheel.turned <= -120) {
                mapView.zoomOut()
                zoomWheel.turned += 120
            }
        }
    }
    property MapWalker walker
    // The cells the viewport spans, and where in the chunk it starts.
    readonly property real shownCols: zoomed ? Math.min(visibleCols, width / tileSize) : visibleCols
    readonly property real shownRows: zoomed ? Math.min(visibleRows, height / tileSize) : visibleRows
    readonly property int characterCol: character && chunk ? baseX - chunk.originX
                                                           : Math.floor(chunkCols / 2)
    readonly property int characterRow: character && chunk ? baseY - chunk.originY
                                                           : Math.floor(chunkRows / 2)
    readonly property real viewStartX: zoomed
        ? Math.round(MapZoom.viewStartFor(chunkCols, shownCols, characterCol) * tileSize) : tileSize
    readonly property real viewStartY: zoomed
        ? Math.round(MapZoom.viewStartFor(chunkRows, shownRows, characterRow) * tileSize) : tileSize
    // Line height of a name.
    readonly property int nameLine: 16

    // The world cell under a point of `item`, or null off the viewport.
    function cellAt(item, x, y) {
        if (!visible || !chunk)
            return null
        const inView = gameViewport.mapFromItem(item, x, y)
        if (inView.x < 0 || inView.y < 0 || inView.x >= gameViewport.width
                || inView.y >= gameViewport.height)
            return null
        const inWorld = worldContent.mapFromItem(item, x, y)
        const cell = { x: chunk.originX + Math.floor(inWorld.x / tileSize),
                       y: chunk.originY + Math.floor(inWorld.y / tileSize) }
        // A chunk at the edge of the coordinate range shows no cells past it.
        const inRange = v => v >= -2147483648 && v <= 2147483647
        return inRange(cell.x) && inRange(cell.y) ? cell : null
    }

    function showNoWay(x, y) {
        noWayMarker.cellX = x
        noWayMarker.cellY = y
        noWayFade.restart()
    }

    // A move the view can slide: one that leaves something of the old
    // picture in the new chunk. A jump farther (a server placing the
    // character elsewhere, or across the whole coordinate range) is shown
    // at once.
    function canScroll(delta, cells) {
        return Math.abs(delta) < cells
    }

    // A new origin moves the picture by whole cells; the content starts
    // where the old chunk was and slides into place over one step, unless
    // the picture went there ahead with the player's own step.
    function followOrigin(animation, delta, cells) {
        if (delta === 0)
            return
        if (!canScroll(delta, cells)) {
            animation.stop()
            worldContent[animation.property] = 0
            return
        }
        animation.stop()
        animation.from = delta * tileSize
        animation.duration = stepDuration
        animation.start()
    }

    Connections {
        target: mapView.chunk
        function onOriginXChanged() {
            const delta = mapView.chunk.originX - mapView.prevOriginX
            const shown = !!mapView.predictor && mapView.predictor.takeShownShiftX(delta)
            if (mapView.originXInitialized && !shown)
                mapView.followOrigin(scrollAnimX, delta, mapView.chunkCols)
            mapView.prevOriginX = mapView.chunk.originX
            mapView.originXInitialized = true
        }
        function onOriginYChanged() {
            const delta = mapView.chunk.originY - mapView.prevOriginY
            const shown = !!mapView.predictor && mapView.predictor.takeShownShiftY(delta)
            if (mapView.originYInitialized && !shown)
                mapView.followOrigin(scrollAnimY, delta, mapView.chunkRows)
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

    // Where the player's own figure is drawn ahead moves with every frame.
    FrameAnimation {
        running: !!mapView.predictor && mapView.predictor.moving
        onTriggered: mapView.predictor.tick()
    }

    visible: !!chunk && chunk.chunkWidth > 0 && chunk.chunkHeight > 0
    clip: true

    Rectangle {
        anchors.fill: parent
        color: Theme.parchment
    }

    Item {
        id: gameViewport
        objectName: "gameViewport"
        width: mapView.tileSize * mapView.shownCols
        height: mapView.tileSize * mapView.shownRows
        x: (mapView.width - width) / 2
        y: (mapView.height - height) / 2
        clip: true

        Item {
            id: worldContent
            objectName: "worldContent"
            property real scrollOffsetX: 0
            property real scrollOffsetY: 0
            x: -mapView.viewStartX + scrollOffsetX - mapView.leadX * mapView.tileSize
            y: -mapView.viewStartY + scrollOffsetY - mapView.leadY * mapView.tileSize
            width: mapView.tileSize * mapView.chunkCols
            height: mapView.tileSize * mapView.chunkRows

            MapCells {
                id: mapCells
                objectName: "mapCells"
                anchors.fill: parent
                chunk: mapView.chunk
                atlas: App.client.spriteAtlas
                // What the viewport shows once a scroll has ended.
                viewRect: Qt.rect(mapView.viewStartX, mapView.viewStartY,
                                  gameViewport.width, gameViewport.height)
            }

            // Where a click-walk goes.
            Rectangle {
                id: walkTargetMarker
                objectName: "walkTargetMarker"
                readonly property real inset: mapView.tileSize * 0.12
                visible: !!mapView.walker && mapView.walker.walking && !!mapView.chunk
                x: mapView.chunk && mapView.walker
                   ? (mapView.walker.targetX - mapView.chunk.originX) * mapView.tileSize + inset : 0
                y: mapView.chunk && mapView.walker
                   ? (mapView.walker.targetY - mapView.chunk.originY) * mapView.tileSize + inset : 0
                width: mapView.tileSize - 2 * inset
                height: width
                radius: width / 2
                color: Qt.rgba(0.79, 0.64, 0.15, 0.25)
                border.color: Theme.gold
                border.width: Math.max(2, Math.round(mapView.tileSize / 16))

                SequentialAnimation on opacity {
                    running: walkTargetMarker.visible
                    loops: Animation.Infinite
                    NumberAnimation { from: 1; to: 0.45; duration: 450 }
                    NumberAnimation { from: 0.45; to: 1; duration: 450 }
                }
            }

            // A click where no way leads: a cross that fades.
            Item {
                id: noWayMarker
                objectName: "noWayMarker"
                property int cellX: 0
                property int cellY: 0
                visible: opacity > 0 && !!mapView.chunk
                opacity: 0
                x: mapView.chunk ? (cellX - mapView.chunk.originX) * mapView.tileSize : 0
                y: mapView.chunk ? (cellY - mapView.chunk.originY) * mapView.tileSize : 0
                width: mapView.tileSize
                height: mapView.tileSize

                Repeater {
                    model: [45, -45]
                    Rectangle {
                        required property int modelData
                        x: (noWayMarker.width - width) / 2
                        y: (noWayMarker.height - height) / 2
                        width: noWayMarker.width * 0.6
                        height: Math.max(2, Math.round(mapView.tileSize / 12))
                        rotation: modelData
                        color: Theme.error
                    }
                }

                NumberAnimation {
                    id: noWayFade
                    target: noWayMarker
                    property: "opacity"
                    from: 1
                    to: 0
                    duration: 700
                    easing.type: Easing.InQuad
                }
            }

            PlayerFiguresModel {
                id: figures
                source: mapView.players
                stepDuration: mapView.stepDuration
            }

            // Drives the figures' motion only while one of them is on its way.
            FrameAnimation {
                running: figures.moving
                onTriggered: otherFigures.advance()
            }

            // Everyone else, drawn by one item however many they are.
            FigureLayer {
                id: otherFigures
                objectName: "otherFigures"
                anchors.fill: parent
                model: figures
                atlas: App.client.spriteAtlas
                originX: mapView.chunk ? mapView.chunk.originX : 0
                originY: mapView.chunk ? mapView.chunk.originY : 0
                tileSize: mapView.tileSize
                figureSize: mapView.charSize
                viewRect: Qt.rect(-worldContent.x, -worldContent.y,
                                  gameViewport.width, gameViewport.height)
                // The player's own name keeps its place; the others make way.
                ownName: localCharacterItem.visible
                         ? Qt.rect((mapView.characterCol + 0.5) * mapView.tileSize
                                   - localCharacterItem.nameWidth / 2,
                                   mapView.characterRow * mapView.tileSize
                                   + (mapView.tileSize - mapView.charSize) / 2 - 18,
                                   localCharacterItem.nameWidth, mapView.nameLine)
                         : Qt.rect(0, 0, 0, 0)
                circleColor: Theme.otherCharacter
                nameFont.family: localCharacterItem.nameFont.family
                nameFont.pixelSize: Theme.fontSmall
                nameColor: Theme.foreground
                nameOutline: Theme.background
            }

            Figure {
                id: localCharacterItem
                objectName: "localCharacterItem"
                readonly property GameCharacterData character: mapView.character
                visible: !!character && character.characterId !== 0 && !!mapView.chunk
                         && mapView.chunkCols > 0 && mapView.chunkRows > 0
                // The local figure stays put while the map scrolls under it.
                x: (character && mapView.chunk)
                   ? (mapView.baseX - mapView.chunk.originX) * mapView.tileSize
                     + (mapView.tileSize - mapView.charSize) / 2 - worldContent.scrollOffsetX
                     + mapView.leadX * mapView.tileSize
                   : 0
                y: (character && mapView.chunk)
                   ? (mapView.baseY - mapView.chunk.originY) * mapView.tileSize
                     + (mapView.tileSize - mapView.charSize) / 2 - 18 - worldContent.scrollOffsetY
                     + mapView.leadY * mapView.tileSize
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

            // Above every figure, the player's own too, so names stay readable.
            FigureNames {
                objectName: "otherNames"
                anchors.fill: parent
                source: otherFigures
            }
        }
    }
}
