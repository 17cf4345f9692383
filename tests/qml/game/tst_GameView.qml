import QtQuick
import QtTest

// Map layout, cells, figures and scrolling, fed straight into the models.
TestCase {
    id: testCase
    name: "GameView"
    width: 816
    height: 720
    visible: true
    when: windowShown

    property Component pageComponent: Qt.createComponent("qrc:/qml/ConnectedPage.qml")

    function makePage() {
        verify(pageComponent.status === Component.Ready, pageComponent.errorString())
        const page = createTemporaryObject(pageComponent, testCase, { width: 816 })
        verify(page)
        // 544 × 450 pixels of map area: 816 minus both bars, and 598 minus
        // the chat panel and the drag handle.
        page.height = 598 + page.header.implicitHeight
        return page
    }

    function findAll(item, name, out) {
        out = out || []
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            if (child.objectName === name)
                out.push(child)
            findAll(child, name, out)
        }
        return out
    }

    function cells(count, ids) {
        const result = []
        for (let i = 0; i < count; ++i)
            result.push(ids)
        return result
    }

    function init() {
        verify(harness.reset())
        harness.applyCharacter({ id: 7, name: "Ann", className: "knight", x: 110, y: 58 })
        harness.applyChunk(100, 50, 22, 17, cells(22 * 17, [1]))
    }

    function test_tileSizeFitsTheInnerCells() {
        const page = makePage()
        const mapArea = findChild(page, "mapArea")
        const viewport = findChild(page, "gameViewport")
        compare(mapArea.visible, true)
        compare(mapArea.width, 544)
        compare(mapArea.height, 450)
        compare(page.visibleCols, 20)
        compare(page.visibleRows, 15)
        fuzzyCompare(page.tileSize, 27.2, 1e-9)
        fuzzyCompare(viewport.width, 544, 1e-6)
        fuzzyCompare(viewport.height, 408, 1e-6)
        fuzzyCompare(viewport.x, 0, 1e-6)
        fuzzyCompare(viewport.y, 21, 1e-6)
        // The outer ring is laid out but shifted out of view.
        const world = findChild(page, "worldContent")
        fuzzyCompare(world.x, -27.2, 1e-6)
        fuzzyCompare(world.y, -27.2, 1e-6)
    }

    function test_tinyChunkStillShiftsByOneCell() {
        harness.applyChunk(100, 50, 2, 2, cells(4, [1]))
        const page = makePage()
        compare(page.visibleCols, 2)
        compare(page.visibleRows, 2)
        const world = findChild(page, "worldContent")
        fuzzyCompare(world.x, -page.tileSize, 1e-6)
        fuzzyCompare(findChild(page, "gameViewport").width, 2 * page.tileSize, 1e-6)
    }

    // One pixel of cell (1, 1), at a fraction (fx, fy) of its width and
    // height, from a picture of the page: a 3 x 3 chunk shows just that cell
    // in the viewport.
    function cellPixel(page, image, fx, fy) {
        const tile = page.tileSize
        const corner = findChild(page, "gameViewport").mapToItem(page, 0, 0)
        return image.pixel(Math.floor(corner.x + Math.min(fx * tile, tile - 0.5)),
                           Math.floor(corner.y + Math.min(fy * tile, tile - 0.5)))
    }

    function near(actual, expected, what) {
        const tolerance = 3 / 255
        verify(Math.abs(actual.r - expected.r) <= tolerance
               && Math.abs(actual.g - expected.g) <= tolerance
               && Math.abs(actual.b - expected.b) <= tolerance
               && Math.abs(actual.a - expected.a) <= tolerance,
               what + ": " + actual + " is not " + expected)
    }

    function test_cellLayersAndFallbackColours_data() {
        return [
            { tag: "item with sprite", ids: [10], layers: [10], centre: Qt.rgba(200 / 255, 40 / 255, 40 / 255, 1) },
            { tag: "grass without sprite", ids: [1], layers: [], fallback: "#5a7d4a" },
            { tag: "water without sprite", ids: [2], layers: [], fallback: "#4a6a8a" },
            { tag: "dirt without sprite", ids: [3], layers: [], fallback: "#8a6a4a" },
            { tag: "empty cell", ids: [], layers: [], fallback: "#000000" },
            { tag: "unknown tile", ids: [99], layers: [], fallback: "#000000" },
            { tag: "one sprite in the stack", ids: [1, 10], layers: [10], centre: Qt.rgba(200 / 255, 40 / 255, 40 / 255, 1) },
            // The sheet is named, so no fallback; its file is gone, so
            // nothing is drawn and the map's background shows.
            { tag: "missing sheet file", ids: [12], layers: [12], centre: Qt.color("#2d2520") },
        ]
    }

    function test_cellLayersAndFallbackColours(data) {
        harness.applyChunk(0, 0, 3, 3, cells(9, data.ids))
        const page = makePage()
        const map = findChild(page, "mapCells")
        verify(map)
        compare(map.spriteLayers(1, 1), data.layers)
        const fallback = map.fallbackColor(1, 1)
        compare(fallback !== undefined, data.fallback !== undefined)
        if (data.fallback !== undefined)
            verify(Qt.colorEqual(fallback, data.fallback), fallback + " != " + data.fallback)

        const image = grabImage(page)
        if (data.fallback !== undefined) {
            near(cellPixel(page, image, 0.5, 0.5), Qt.color(data.fallback), "fill")
            // The one-pixel outline is half-transparent grey over the map's
            // background.
            near(cellPixel(page, image, 0, 0.5), Qt.rgba((0x2d / 255 + 0.2) / 2,
                                                         (0x25 / 255 + 0.2) / 2,
                                                         (0x20 / 255 + 0.2) / 2, 1), "outline")
        } else {
            near(cellPixel(page, image, 0.5, 0.5), data.centre, "sprite")
        }
    }

    function test_spriteRectangleClipsTheSheet() {
        harness.applyChunk(0, 0, 3, 3, [[], [], [], [], [10, 11], [], [], [], []])
        const page = makePage()
        const map = findChild(page, "mapCells")
        // Bottom first: the clipped red tile, then the whole sheet over it.
        compare(map.spriteLayers(1, 1), [10, 11])
        const image = grabImage(page)
        const red = Qt.rgba(200 / 255, 40 / 255, 40 / 255, 1)
        const blue = Qt.rgba(40 / 255, 40 / 255, 200 / 255, 1)
        // A zero-width rectangle stretches the whole 96 x 32 sheet over the
        // cell: its left third red, its middle third blue ...
        near(cellPixel(page, image, 1 / 6, 0.5), red, "left third of the sheet")
        near(cellPixel(page, image, 3 / 6, 0.5), blue, "middle third of the sheet")
        // ... and where the sheet is clear, the red layer below shows.
        near(cellPixel(page, image, 0.69, 0.03), red, "the layer below")
        // The item sprite alone is cut to its rectangle: all red.
        harness.applyChunk(0, 0, 3, 3, cells(9, [10]))
        const clipped = grabImage(page)
        near(cellPixel(page, clipped, 0.05, 0.5), red, "clipped left edge")
        near(cellPixel(page, clipped, 0.95, 0.5), red, "clipped right edge")
    }

    function countItems(item) {
        let count = 1
        for (let i = 0; i < item.children.length; ++i)
            count += countItems(item.children[i])
        return count
    }

    function test_aStepMakesNoNewItemsAndRedrawsOnlyNewCells() {
        harness.applyChunk(100, 50, 22, 17, cells(22 * 17, [10, 11]))
        const page = makePage()
        const map = findChild(page, "mapCells")
        tryVerify(function() { return map.cellsDrawn() === 22 * 17 })
        const before = countItems(page)
        // One step east: the window moves a column, the new column is drawn.
        harness.applyChunk(101, 50, 22, 17, cells(22 * 17, [10, 11]))
        compare(map.spriteLayers(0, 0), [10, 11])
        // The cells are drawn by the one map item, not by items of their own.
        compare(countItems(page), before)
        tryVerify(function() { return map.cellsDrawn() === 17 })
        // A cell that changed under the window is drawn again too.
        const changed = cells(22 * 17, [10, 11])
        changed[5] = [10]
        harness.applyChunk(101, 50, 22, 17, changed)
        tryVerify(function() { return map.cellsDrawn() === 1 })
        compare(map.spriteLayers(5, 0), [10])
    }

    function test_otherPlayersGlideOneTileAndJumpFurther() {
        harness.applyOtherPlayers([{ id: 9, name: "Bob", className: "mage", x: 104, y: 55 }])
        const page = makePage()
        const layer = findChild(page, "otherFigures")
        compare(layer.figureCount(), 1)
        const tile = page.tileSize
        const startX = layer.figureRect(0).x
        // One tile: the figure slides there over one step.
        harness.applyOtherPlayers([{ id: 9, name: "Bob", className: "mage", x: 105, y: 55 }])
        compare(layer.figureCount(), 1)
        verify(layer.figureRect(0).x < startX + tile - 1e-6, "it jumped")
        tryVerify(function() { return Math.abs(layer.figureRect(0).x - (startX + tile)) < 1e-6 },
                  2000)
        // Far away (a new place, not a step): straight there.
        harness.applyOtherPlayers([{ id: 9, name: "Bob", className: "mage", x: 112, y: 60 }])
        fuzzyCompare(layer.figureRect(0).x, startX + 8 * tile, 1e-6)
        compare(layer.figureMirrored(0), false)
        // A step west turns him to face left.
        harness.applyOtherPlayers([{ id: 9, name: "Bob", className: "mage", x: 111, y: 60 }])
        compare(layer.figureMirrored(0), true)
        harness.applyOtherPlayers([{ id: 9, name: "Bob", className: "mage", x: 112, y: 60 }])
        tryVerify(function() { return Math.abs(layer.figureRect(0).x - (startX + 8 * tile)) < 1e-6 },
                  2000)
        // Someone new comes in before him; he stays where he was.
        harness.applyOtherPlayers([{ id: 3, name: "Al", className: "mage", x: 101, y: 52 },
                                   { id: 9, name: "Bob", className: "mage", x: 112, y: 60 }])
        compare(layer.figureCount(), 2)
        fuzzyCompare(layer.figureRect(1).x, startX + 8 * tile, 1e-6)
        fuzzyCompare(layer.figureRect(0).x, layer.figureRect(1).x - 11 * tile, 1e-6)
    }

    // A pixel of the page at a point of the figure layer.
    function layerPixel(page, layer, image, x, y) {
        const at = layer.mapToItem(page, x, y)
        return image.pixel(Math.floor(at.x), Math.floor(at.y))
    }

    function test_figuresStandOnTheirTiles() {
        harness.applyCharacter({ id: 7, name: "Ann", className: "KNIGHT", x: 105, y: 58 })
        harness.applyOtherPlayers([
            { id: 9, name: "Bob", className: "mage", x: 102, y: 52 },
            { id: 10, name: "Cy", className: "Knight", x: 115, y: 60 },
        ])
        const page = makePage()
        const tile = page.tileSize
        const charSize = tile * 0.75
        fuzzyCompare(page.charSize, 20.4, 1e-6)
        const local = findChild(page, "localCharacterItem")
        compare(local.visible, true)
        fuzzyCompare(local.x, 5 * tile + (tile - charSize) / 2, 1e-6)
        fuzzyCompare(local.y, 8 * tile + (tile - charSize) / 2 - 18, 1e-6)
        compare(findChild(local, "characterSprite").visible, true)
        compare(findChild(local, "characterCircle").visible, false)

        const layer = findChild(page, "otherFigures")
        compare(layer.figureCount(), 2)
        const bob = layer.figureRect(0)
        fuzzyCompare(bob.x, 2 * tile + (tile - charSize) / 2, 1e-6)
        fuzzyCompare(bob.y, 2 * tile + (tile - charSize) / 2, 1e-6)
        fuzzyCompare(bob.width, charSize, 1e-6)
        fuzzyCompare(bob.height, charSize, 1e-6)
        const cy = layer.figureRect(1)
        fuzzyCompare(cy.x, 15 * tile + (tile - charSize) / 2, 1e-6)
        fuzzyCompare(cy.y, 10 * tile + (tile - charSize) / 2, 1e-6)
        // No sprite for the class: a gold circle; the knight has one (a grey
        // oval on the sheet), whatever the case of its class name.
        compare(layer.figureHasSprite(0), false)
        compare(layer.figureHasSprite(1), true)
        const image = grabImage(page)
        near(layerPixel(page, layer, image, bob.x + bob.width / 2, bob.y + bob.height / 2),
             Qt.color("#c9a227"), "the circle's middle")
        near(layerPixel(page, layer, image, cy.x + cy.width / 2, cy.y + cy.height / 2),
             Qt.rgba(180 / 255, 180 / 255, 190 / 255, 1), "the sprite's middle")
        // The sheet's oval leaves the sprite's corners clear: the map shows.
        const corner = layerPixel(page, layer, image, cy.x + 1, cy.y + 1)
        verify(!Qt.colorEqual(corner, Qt.rgba(180 / 255, 180 / 255, 190 / 255, 1)),
               "the sprite is cut to its rectangle")
    }

    // Whether any pixel inside `rect` (in the layer's coordinates) has the
    // names' colour.
    function nameDrawnIn(page, layer, image, rect) {
        const from = layer.mapToItem(page, rect.x, rect.y)
        const colour = Qt.color("#e8dcc8")
        for (let y = Math.ceil(from.y); y < Math.floor(from.y + rect.height); ++y) {
            for (let x = Math.ceil(from.x); x < Math.floor(from.x + rect.width); ++x) {
                const p = image.pixel(x, y)
                if (Math.abs(p.r - colour.r) < 0.1 && Math.abs(p.g - colour.g) < 0.1
                        && Math.abs(p.b - colour.b) < 0.1)
                    return true
            }
        }
        return false
    }

    function test_nameIsDrawnAboveItsFigure() {
        harness.applyOtherPlayers([{ id: 9, name: "Bob", className: "mage", x: 104, y: 55 }])
        const page = makePage()
        const layer = findChild(page, "otherFigures")
        const figure = layer.figureRect(0)
        const name = layer.nameRect(0)
        compare(layer.nameText(0), "Bob")
        // Centred over the figure, its line ending 2 pixels above the sprite.
        fuzzyCompare(name.x + name.width / 2, figure.x + figure.width / 2, 1e-6)
        fuzzyCompare(name.y, figure.y - 18, 1e-6)
        compare(name.height, 16)
        verify(name.width > 10 && name.width < 40, "the width of three letters: " + name.width)
        const image = grabImage(page)
        verify(nameDrawnIn(page, layer, image, name), "the name is drawn")
        // Names come from the server: markup is shown as it is, not read.
        harness.applyOtherPlayers([{ id: 9, name: "<b>Bob</b>", className: "mage", x: 104, y: 55 }])
        compare(layer.nameText(0), "<b>Bob</b>")
        verify(layer.nameRect(0).width > name.width * 2, "the tags take room of their own")
        // Without a name, nothing is drawn for it.
        harness.applyOtherPlayers([{ id: 9, name: "", className: "mage", x: 104, y: 55 }])
        compare(layer.nameText(0), "")
        verify(layer.nameRect(0).width === 0)
    }

    // A name whose figure stands at the view's edge is moved in, whole,
    // rather than cut off there.
    function test_nameAtTheViewsEdgeIsShownWhole_data() {
        return [
            { tag: "right edge", x: 120, y: 58 },
            { tag: "left edge", x: 101, y: 58 },
            { tag: "top edge", x: 110, y: 51 },
            { tag: "top right corner", x: 120, y: 51 },
        ]
    }

    function test_nameAtTheViewsEdgeIsShownWhole(data) {
        harness.applyOtherPlayers([{ id: 9, name: "Bartholomew", className: "mage",
                                     x: data.x, y: data.y }])
        const page = makePage()
        const layer = findChild(page, "otherFigures")
        const viewport = findChild(page, "gameViewport")
        compare(layer.nameText(0), "Bartholomew")
        const name = layer.nameRect(0)
        const figure = layer.figureRect(0)
        const topLeft = layer.mapToItem(viewport, name.x, name.y)
        verify(topLeft.x >= -1e-6 && topLeft.y >= -1e-6, "inside on the left and top: " + topLeft)
        verify(topLeft.x + name.width <= viewport.width + 1e-6
               && topLeft.y + name.height <= viewport.height + 1e-6, "inside on the right")
        // Still over its figure, as near as the view allows.
        verify(name.x < figure.x + figure.width && name.x + name.width > figure.x,
               "over its figure")
        const image = grabImage(page)
        verify(nameDrawnIn(page, layer, image,
                           Qt.rect(name.x + name.width - 12, name.y, 12, name.height)),
               "the name's end is drawn")
        verify(nameDrawnIn(page, layer, image, Qt.rect(name.x, name.y, 12, name.height)),
               "the name's start is drawn")
    }

    function test_aCrowdMakesNoItems() {
        const page = makePage()
        const layer = findChild(page, "otherFigures")
        const before = countItems(page)
        const crowd = []
        for (let i = 0; i < 200; ++i)
            crowd.push({ id: 100 + i, name: "P" + i, className: i % 2 ? "knight" : "mage",
                         x: 101 + i % 20, y: 51 + Math.floor(i / 20) })
        harness.applyOtherPlayers(crowd)
        compare(layer.figureCount(), 200)
        compare(countItems(page), before)
        // Everyone steps east at once: still no items, and all of them glide.
        harness.applyOtherPlayers(crowd.map(p => Object.assign({}, p, { x: p.x + 1 })))
        compare(countItems(page), before)
        const margin = (page.tileSize - page.charSize) / 2
        tryVerify(function() {
            for (let i = 0; i < crowd.length; ++i) {
                if (Math.abs(layer.figureRect(i).x - ((crowd[i].x + 1 - 100) * page.tileSize
                                                      + margin)) > 1e-6)
                    return false
            }
            return true
        }, 2000, "everyone ends a tile further east")
        // Name pictures are kept for the names shown, not for every name seen.
        verify(layer.namePictureCount() <= 200 + 64, "" + layer.namePictureCount())
    }

    function test_unknownClassIsAPurpleCircle() {
        harness.applyCharacter({ id: 7, name: "Ann", className: "gnome", x: 105, y: 58 })
        const page = makePage()
        const circle = findChild(page, "characterCircle")
        compare(circle.visible, true)
        verify(Qt.colorEqual(circle.color, "purple"))
        compare(findChild(page, "characterSprite").visible, false)
    }

    function test_noCharacterHidesTheLocalFigure() {
        harness.applyCharacter({ id: 0, name: "", className: "", x: 0, y: 0 })
        const page = makePage()
        compare(findChild(page, "localCharacterItem").visible, false)
    }

    function test_originChangesScrollTheContent() {
        const page = makePage()
        const world = findChild(page, "worldContent")
        const local = findChild(page, "localCharacterItem")
        harness.applyOtherPlayers([{ id: 9, name: "Bob", className: "mage", x: 112, y: 58 }])
        const layer = findChild(page, "otherFigures")
        // The figure's top left, on the page.
        const other = {
            mapToItem: (item, x, y) => layer.mapToItem(item, layer.figureRect(0).x + x,
                                                       layer.figureRect(0).y + y)
        }
        const animX = findChild(page, "scrollAnimX")

        // The first change on an axis is only recorded.
        harness.applyChunk(101, 51, 22, 17, cells(22 * 17, [1]))
        compare(animX.running, false)
        compare(world.scrollOffsetX, 0)
        compare(findChild(page, "mapArea").prevOriginX, 101)
        verify(findChild(page, "mapArea").originXInitialized
               && findChild(page, "mapArea").originYInitialized)

        const localBefore = local.mapToItem(page, 0, 0)
        const otherBefore = other.mapToItem(page, 0, 0)
        harness.applyChunk(102, 51, 22, 17, cells(22 * 17, [1]))
        compare(animX.running, true)
        fuzzyCompare(animX.from, page.tileSize, 1e-6)
        compare(animX.duration, page.lastStepDuration)
        // The picture does not jump: the content starts where the old chunk was.
        fuzzyCompare(world.scrollOffsetX, page.tileSize, 1e-6)
        const localAfter = local.mapToItem(page, 0, 0)
        fuzzyCompare(localAfter.x, localBefore.x - page.tileSize, 1e-6)
        const otherAfter = other.mapToItem(page, 0, 0)
        fuzzyCompare(otherAfter.x, otherBefore.x, 1e-6)
        tryCompare(world, "scrollOffsetX", 0, 2000)
        // At rest the other player has slid one tile to the left, with the map.
        fuzzyCompare(other.mapToItem(page, 0, 0).x, otherBefore.x - page.tileSize, 1e-6)

        // A jump of two cells scrolls the whole distance.
        harness.applyChunk(100, 51, 22, 17, cells(22 * 17, [1]))
        fuzzyCompare(animX.from, -2 * page.tileSize, 1e-6)
        tryCompare(world, "scrollOffsetX", 0, 2000)
    }

    // A move that leaves nothing of the old picture in the new chunk cannot
    // slide; it shows at once, also mid-scroll and across the int range.
    function test_jumpsTooFarToScrollShowAtOnce_data() {
        return [
            { tag: "a chunk's width east", x: 100 + 22, y: 51, scrolls: false },
            { tag: "one cell less", x: 100 + 21, y: 51, scrolls: true },
            { tag: "a chunk's height north", x: 100, y: 51 - 17, scrolls: false },
            { tag: "to the low end of the range", x: -2147483648, y: 51, scrolls: false },
            { tag: "to the high end of the range", x: 100, y: 2147483647 - 16, scrolls: false },
        ]
    }

    function test_jumpsTooFarToScrollShowAtOnce(data) {
        const page = makePage()
        const world = findChild(page, "worldContent")
        const animX = findChild(page, "scrollAnimX")
        const animY = findChild(page, "scrollAnimY")
        harness.applyChunk(101, 52, 22, 17, cells(22 * 17, [1]))
        // Mid-scroll from a step on each axis.
        harness.applyChunk(100, 51, 22, 17, cells(22 * 17, [1]))
        verify(animX.running && animY.running)

        harness.applyChunk(data.x, data.y, 22, 17, cells(22 * 17, [1]))
        compare(findChild(page, "mapArea").prevOriginX, data.x)
        compare(findChild(page, "mapArea").prevOriginY, data.y)
        if (data.scrolls) {
            verify(animX.running)
            fuzzyCompare(world.scrollOffsetX, (data.x - 100) * page.tileSize, 1e-6)
        } else {
            const acrossX = data.x !== 100
            verify(!(acrossX ? animX : animY).running, "no slide")
            compare(acrossX ? world.scrollOffsetX : world.scrollOffsetY, 0)
        }
    }
}
