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

    function test_cellLayersAndFallbackColours_data() {
        return [
            { tag: "item with sprite", ids: [10], fallback: false, layers: 1 },
            { tag: "grass without sprite", ids: [1], fallback: true, color: "#5a7d4a" },
            { tag: "water without sprite", ids: [2], fallback: true, color: "#4a6a8a" },
            { tag: "dirt without sprite", ids: [3], fallback: true, color: "#8a6a4a" },
            { tag: "empty cell", ids: [], fallback: true, color: "#000000" },
            { tag: "unknown tile", ids: [99], fallback: true, color: "#000000" },
            { tag: "one sprite in the stack", ids: [1, 10], fallback: false, layers: 1 },
            { tag: "missing sheet file", ids: [12], fallback: false, layers: 1 },
        ]
    }

    function test_cellLayersAndFallbackColours(data) {
        harness.applyChunk(0, 0, 3, 3, cells(9, data.ids))
        const page = makePage()
        const cell = findAll(findChild(page, "mapGrid"), "cell")[4]
        verify(cell)
        const fallback = findChild(cell, "fallback")
        compare(fallback.visible, data.fallback)
        if (data.fallback)
            verify(Qt.colorEqual(fallback.color, data.color), fallback.color + " != " + data.color)
        const layers = findAll(cell, "itemLayer")
        compare(layers.length, data.ids.length)
        let shown = 0
        for (const layer of layers)
            shown += layer.visible ? 1 : 0
        compare(shown, data.layers || 0)
    }

    function test_spriteRectangleClipsTheSheet() {
        harness.applyChunk(0, 0, 3, 1, [[10], [11], [10, 11]])
        const page = makePage()
        const cellsFound = findAll(findChild(page, "mapGrid"), "cell")
        const clipped = findAll(cellsFound[0], "itemLayer")[0]
        compare(clipped.sourceClipRect, Qt.rect(0, 0, 32, 32))
        tryCompare(clipped, "status", Image.Ready)
        // A zero-width rectangle shows the whole sheet.
        const whole = findAll(cellsFound[1], "itemLayer")[0]
        compare(whole.visible, true)
        compare(whole.sourceClipRect.width, 0)
        tryCompare(whole, "status", Image.Ready)
        compare(whole.sourceSize, Qt.size(96, 32))
        // Layers are stacked bottom first.
        const stack = findAll(cellsFound[2], "itemLayer")
        verify(stack[0].z <= stack[1].z)
        compare(stack[0].modelData, 10)
        compare(stack[1].modelData, 11)
    }

    function test_figuresStandOnTheirTiles() {
        harness.applyCharacter({ id: 7, name: "Ann", className: "KNIGHT", x: 105, y: 58 })
        harness.applyOtherPlayers([
            { id: 9, name: "Bob", className: "mage", x: 102, y: 51 },
            { id: 10, name: "Cy", className: "Knight", x: 120, y: 66 },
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

        const others = findAll(findChild(page, "worldContent"), "otherPlayer")
        compare(others.length, 2)
        fuzzyCompare(others[0].x, 2 * tile + (tile - charSize) / 2, 1e-6)
        fuzzyCompare(others[0].y, 1 * tile + (tile - charSize) / 2 - 18, 1e-6)
        // No sprite for the class: a gold circle; the knight has one.
        compare(findChild(others[0], "otherPlayerSprite").visible, false)
        const circle = findChild(others[0], "otherPlayerCircle")
        compare(circle.visible, true)
        verify(Qt.colorEqual(circle.color, "#c9a227"))
        compare(findChild(others[1], "otherPlayerSprite").visible, true)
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
        const other = findAll(world, "otherPlayer")[0]
        const animX = findChild(page, "scrollAnimX")

        // The first change on an axis is only recorded.
        harness.applyChunk(101, 51, 22, 17, cells(22 * 17, [1]))
        compare(animX.running, false)
        compare(world.scrollOffsetX, 0)
        compare(page.prevOriginX, 101)
        verify(page.originXInitialized && page.originYInitialized)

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
}
