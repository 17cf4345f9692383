import QtQuick
import QtTest
import Tavra.Client

// Zoom, readable names and the key help on the game page, fed straight into
// the models. The map area is 544 × 450 pixels: the fitted tile size of a
// 22 × 17 chunk is 27.2.
TestCase {
    id: testCase
    name: "GameZoom"
    width: 816
    height: 720
    visible: true
    when: windowShown

    property Component pageComponent: Qt.createComponent("qrc:/qml/ConnectedPage.qml")

    function makePage() {
        verify(pageComponent.status === Component.Ready, pageComponent.errorString())
        const page = createTemporaryObject(pageComponent, testCase, { width: 816 })
        verify(page)
        page.height = 598 + page.header.implicitHeight
        tryVerify(function() { return page.activeFocus }, 2000)
        return page
    }

    function cells(count, ids) {
        const result = []
        for (let i = 0; i < count; ++i)
            result.push(ids)
        return result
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

    // The view shows only cells of the chunk, with a cell to spare on every
    // side for a scroll, and the character inside it.
    function verifyViewInsideTheChunk(page, what) {
        const viewport = findChild(page, "gameViewport")
        const world = findChild(page, "worldContent")
        const tile = page.tileSize
        verify(-world.x >= tile - 1e-6, what + ": a spare column on the left")
        verify(-world.y >= tile - 1e-6, what + ": a spare row on the top")
        verify(-world.x + viewport.width <= (page.chunkCols - 1) * tile + 1e-6,
               what + ": a spare column on the right")
        verify(-world.y + viewport.height <= (page.chunkRows - 1) * tile + 1e-6,
               what + ": a spare row at the bottom")
        verify(viewport.width <= findChild(page, "mapArea").width + 1e-6, what + ": fits across")
        verify(viewport.height <= findChild(page, "mapArea").height + 1e-6, what + ": fits down")
        const local = findChild(page, "localCharacterItem").mapToItem(viewport, 0, 18)
        verify(local.x >= 0 && local.x + page.charSize <= viewport.width + 1e-6
               && local.y >= 0 && local.y + page.charSize <= viewport.height + 1e-6,
               what + ": the character is in view")
    }

    function init() {
        verify(harness.reset())
        MapZoom.reset()
        harness.applyCharacter({ id: 7, name: "Ann", className: "knight", x: 110, y: 58 })
        harness.applyChunk(100, 50, 22, 17, cells(22 * 17, [1]))
    }

    function cleanup() {
        MapZoom.reset()
    }

    function test_zoomKeysStepThroughWholePixelSizes() {
        const page = makePage()
        fuzzyCompare(page.tileSize, 27.2, 1e-9)
        compare(page.zoomed, false)

        const steps = [
            { key: Qt.Key_Minus, size: 27.2, zoomed: false, what: "nothing below fit" },
            { key: Qt.Key_Plus, size: 32, zoomed: true, what: "first step above fit" },
            { key: Qt.Key_Equal, size: 48, zoomed: true, what: "the unshifted plus key" },
            { key: Qt.Key_Plus, size: 64, zoomed: true, what: "64" },
            { key: Qt.Key_Minus, size: 48, zoomed: true, what: "back to 48" },
            { key: Qt.Key_0, size: 27.2, zoomed: false, what: "Ctrl+0 fits again" },
        ]
        for (const step of steps) {
            keyClick(step.key, Qt.ControlModifier)
            fuzzyCompare(page.tileSize, step.size, 1e-9)
            compare(page.zoomed, step.zoomed, step.what)
            verifyViewInsideTheChunk(page, step.what)
        }
        // Zoom keys are not movement and are not held.
        compare(page.moveDx, 0)
        compare(page.moveDy, 0)
        for (const key of [Qt.Key_Plus, Qt.Key_Equal, Qt.Key_Minus, Qt.Key_0])
            verify(page.keysHeld[key] === undefined, "zoom key " + key + " is not held")
        // Ctrl itself is held and let go like any key.
        tryVerify(function() { return Object.keys(page.keysHeld).length === 0 })
    }

    function test_zoomedInShowsFewerCellsAroundTheCharacter() {
        const page = makePage()
        const viewport = findChild(page, "gameViewport")
        keyClick(Qt.Key_Plus, Qt.ControlModifier)
        compare(page.tileSize, 32)
        // 544 / 32 = 17 columns and 450 / 32 rows: the whole map area, no bands.
        compare(viewport.width, 544)
        compare(viewport.height, 450)
        // Whole pixels: the cells line up with the screen's.
        const world = findChild(page, "worldContent")
        compare(world.x, Math.round(world.x))
        compare(world.y, Math.round(world.y))
        verifyViewInsideTheChunk(page, "32")
    }

    // A 256 x 256 chunk whole at the sprites' 32 pixels would be a picture
    // of 8192 x 8192. The picture holds what the view shows, a ring of cells
    // around it for a scroll, at no more pixels a cell than the screen's.
    function verifyPictureBoundedByTheView(page, what) {
        const map = findChild(page, "mapCells")
        const viewport = findChild(page, "gameViewport")
        const tile = page.tileSize
        const ring = 2
        const region = map.pictureCells()
        const size = map.pictureSize()
        verify(size.width > 0 && size.height > 0, what + ": a picture")
        verify(region.width <= Math.ceil(viewport.width / tile) + 1 + 2 * ring,
               what + ": " + region.width + " columns")
        verify(region.height <= Math.ceil(viewport.height / tile) + 1 + 2 * ring,
               what + ": " + region.height + " rows")
        // A power of two at or above the screen's size of a cell, at most twice it.
        const dpr = page.Screen.devicePixelRatio
        const cellPixels = size.width / region.width
        verify(cellPixels <= Math.max(1, 2 * tile * dpr), what + ": " + cellPixels + " pixels a cell")
        verify(size.width <= 2 * dpr * (viewport.width + (2 * ring + 1) * tile),
               what + ": " + size.width + " pixels across")
        verify(size.height <= 2 * dpr * (viewport.height + (2 * ring + 1) * tile),
               what + ": " + size.height + " pixels down")
        // And it shows the sprites near the character (clear of its figure).
        const image = grabImage(page)
        const near = viewport.mapToItem(page, viewport.width / 2 - 3 * tile,
                                        viewport.height / 2 + 3 * tile)
        const pixel = image.pixel(Math.floor(near.x), Math.floor(near.y))
        verify(Math.abs(pixel.r - 200 / 255) <= 0.05 && Math.abs(pixel.g - 40 / 255) <= 0.05,
               what + ": the map shows " + pixel)
    }

    function test_aLargeChunksPictureIsBoundedByTheView() {
        harness.applyCharacter({ id: 7, name: "Ann", className: "knight", x: 128, y: 128 })
        harness.applyChunk(0, 0, 256, 256, cells(256 * 256, [10]))
        const page = makePage()
        const map = findChild(page, "mapCells")
        tryVerify(function() { return map.pictureSize().width > 0 }, 5000)
        verifyPictureBoundedByTheView(page, "fitted")

        // Zoomed in, far fewer cells show: the picture holds only those.
        for (let i = 0; i < 3; ++i)
            keyClick(Qt.Key_Plus, Qt.ControlModifier)
        compare(page.tileSize, 32)
        // The picture follows the zoom at the next frame.
        const viewport = findChild(page, "gameViewport")
        tryVerify(function() {
            return map.pictureCells().width <= Math.ceil(viewport.width / 32) + 1 + 2 * 2
        }, 5000)
        verifyPictureBoundedByTheView(page, "zoomed in")
    }

    function test_ctrlWheelZooms() {
        const page = makePage()
        const mapArea = findChild(page, "mapArea")
        mouseWheel(mapArea, 100, 100, 0, 120, Qt.NoButton, Qt.ControlModifier)
        compare(page.tileSize, 32)
        // A touchpad's small turns add up to one notch.
        mouseWheel(mapArea, 100, 100, 0, 60, Qt.NoButton, Qt.ControlModifier)
        compare(page.tileSize, 32)
        mouseWheel(mapArea, 100, 100, 0, 60, Qt.NoButton, Qt.ControlModifier)
        compare(page.tileSize, 48)
        mouseWheel(mapArea, 100, 100, 0, -240, Qt.NoButton, Qt.ControlModifier)
        fuzzyCompare(page.tileSize, 27.2, 1e-9)
        // Without Ctrl the wheel leaves the map alone.
        mouseWheel(mapArea, 100, 100, 0, 120, Qt.NoButton, Qt.NoModifier)
        fuzzyCompare(page.tileSize, 27.2, 1e-9)
    }

    function test_sizesNeedingMoreCellsThanTheChunkAreSkipped() {
        // 8 × 6 cells: 6 × 4 inner ones fill the map area at 90.67 pixels.
        harness.applyCharacter({ id: 7, name: "Ann", className: "knight", x: 104, y: 53 })
        harness.applyChunk(100, 50, 8, 6, cells(8 * 6, [1]))
        const page = makePage()
        fuzzyCompare(page.tileSize, 544 / 6, 1e-9)
        keyClick(Qt.Key_Plus, Qt.ControlModifier)
        compare(page.tileSize, 96)
        verifyViewInsideTheChunk(page, "96")
        keyClick(Qt.Key_Plus, Qt.ControlModifier)
        compare(page.tileSize, 128)
        verifyViewInsideTheChunk(page, "128")
        keyClick(Qt.Key_Plus, Qt.ControlModifier)
        compare(page.tileSize, 128, "the largest step")
        keyClick(Qt.Key_Minus, Qt.ControlModifier)
        keyClick(Qt.Key_Minus, Qt.ControlModifier)
        fuzzyCompare(page.tileSize, 544 / 6, 1e-9, "below 96 is fit")

        // A bigger chunk comes: the chosen size stays when it is still above fit.
        keyClick(Qt.Key_Plus, Qt.ControlModifier)
        harness.applyChunk(100, 50, 22, 17, cells(22 * 17, [1]))
        compare(page.tileSize, 96)
        verifyViewInsideTheChunk(page, "96 on a big chunk")
    }

    function test_zoomOutlivesThePage() {
        let page = makePage()
        keyClick(Qt.Key_Plus, Qt.ControlModifier)
        keyClick(Qt.Key_Plus, Qt.ControlModifier)
        compare(page.tileSize, 48)
        page.destroy()
        wait(0)
        page = makePage()
        compare(page.tileSize, 48, "a new game page keeps the zoom")
    }

    function test_scrollingWhileZoomed() {
        const page = makePage()
        keyClick(Qt.Key_Plus, Qt.ControlModifier)
        keyClick(Qt.Key_Plus, Qt.ControlModifier)
        compare(page.tileSize, 48)
        const world = findChild(page, "worldContent")
        const local = findChild(page, "localCharacterItem")
        const animX = findChild(page, "scrollAnimX")
        const animY = findChild(page, "scrollAnimY")
        // The first origin change is only recorded.
        harness.applyPosition(111, 58)
        harness.applyChunk(101, 50, 22, 17, cells(22 * 17, [1]))
        harness.applyPosition(111, 59)
        harness.applyChunk(101, 51, 22, 17, cells(22 * 17, [1]))
        tryCompare(world, "scrollOffsetX", 0, 2000)
        tryCompare(world, "scrollOffsetY", 0, 2000)

        // A diagonal step: the map slides one tile of the zoomed size on each
        // axis while the character stands still on screen.
        const before = local.mapToItem(page, 0, 0)
        harness.applyPosition(112, 60)
        harness.applyChunk(102, 52, 22, 17, cells(22 * 17, [1]))
        compare(animX.running, true)
        compare(animY.running, true)
        compare(animX.from, 48)
        compare(animY.from, 48)
        const during = local.mapToItem(page, 0, 0)
        fuzzyCompare(during.x, before.x, 1e-6)
        fuzzyCompare(during.y, before.y, 1e-6)
        tryCompare(world, "scrollOffsetX", 0, 2000)
        const after = local.mapToItem(page, 0, 0)
        fuzzyCompare(after.x, before.x, 1e-6)
        fuzzyCompare(after.y, before.y, 1e-6)
        verifyViewInsideTheChunk(page, "after a step")
    }

    function test_namesAreOutlinedAndCrowdsStayLegible() {
        harness.applyOtherPlayers([
            { id: 9, name: "Bartholomew", className: "mage", x: 111, y: 58 },
            { id: 10, name: "Cassandra", className: "mage", x: 112, y: 58 },
            { id: 11, name: "Demetrius", className: "mage", x: 113, y: 58 },
            { id: 12, name: "Eu", className: "mage", x: 118, y: 62 },
        ])
        const page = makePage()
        // The player's own name is a label like any text of the page.
        const labels = findAll(findChild(page, "worldContent"), "figureName")
        compare(labels.length, 1)
        const own = labels[0]
        compare(own.text, "Ann")
        compare(own.style, Text.Outline)
        verify(Qt.colorEqual(own.color, "#e8dcc8"), "the name colour")
        verify(Qt.colorEqual(own.styleColor, "#1a1510"))
        compare(own.font.pixelSize, 11)
        compare(own.textFormat, Text.PlainText)
        // The others' are drawn in the same colours and size.
        const layer = findChild(page, "otherFigures")
        verify(Qt.colorEqual(layer.nameColor, own.color))
        verify(Qt.colorEqual(layer.nameOutline, own.styleColor))
        compare(layer.nameFont.pixelSize, 11)
        compare(layer.nameFont.family, own.font.family)

        // No two shown names overlap, the player's own included.
        const shown = [{ text: "Ann", rect: own.mapToItem(page, 0, 0), width: own.width,
                         height: own.height }]
        let lifted = 0
        for (let i = 0; i < layer.figureCount(); ++i) {
            const name = layer.nameRect(i)
            if (name.width === 0)
                continue
            if (name.y < layer.figureRect(i).y - 18 - 1e-6)
                ++lifted
            shown.push({ text: layer.nameText(i), rect: layer.mapToItem(page, name.x, name.y),
                         width: name.width, height: name.height })
        }
        verify(lifted > 0, "a crowded name is lifted")
        verify(shown.length >= 4, "at most one name is left out here")
        for (let i = 0; i < shown.length; ++i) {
            const a = shown[i]
            for (let j = i + 1; j < shown.length; ++j) {
                const b = shown[j]
                const apart = a.rect.x + a.width <= b.rect.x || b.rect.x + b.width <= a.rect.x
                        || a.rect.y + a.height <= b.rect.y || b.rect.y + b.height <= a.rect.y
                verify(apart, a.text + " and " + b.text + " overlap")
            }
        }
        // The player's own name keeps its place; a lone figure's too.
        compare(own.y, 0)
        const eu = layer.figureCount() - 1
        compare(layer.nameText(eu), "Eu")
        fuzzyCompare(layer.nameRect(eu).y, layer.figureRect(eu).y - 18, 1e-6)
    }

    // A key let go of counts as up a moment later (held keys come back from
    // the window system as release/press pairs); a person presses again later.
    function pressAgainLater(key) {
        wait(100)
        keyClick(key)
    }

    function test_helpOverlayComesAndGoes() {
        const page = makePage()
        const help = findChild(page, "helpOverlay")
        compare(help.visible, false)
        keyClick(Qt.Key_F1)
        compare(help.visible, true)
        const texts = findAll(help, "").map(l => l.text).filter(t => t !== undefined)
        for (const expected of ["W E D C S Z A Q, arrows", "Return", "Escape", "Click on the map",
                                "Ctrl + wheel", "Ctrl + plus, Ctrl + minus", "Ctrl + 0", "F11", "F1"])
            verify(texts.indexOf(expected) >= 0, expected + " is listed")
        pressAgainLater(Qt.Key_F1)
        compare(help.visible, false)

        // Escape closes it; it takes no key the page uses.
        pressAgainLater(Qt.Key_F1)
        keyPress(Qt.Key_W)
        compare(page.moveDy, -1)
        keyRelease(Qt.Key_W)
        tryCompare(page, "moveDy", 0)
        compare(help.visible, true)
        keyClick(Qt.Key_Escape)
        compare(help.visible, false)

        pressAgainLater(Qt.Key_F1)
        keyClick(Qt.Key_Return)
        compare(page.chatEntryMode, true, "Return still opens the chat")
        verify(findChild(page, "chatInput").activeFocus)
        // F1 while typing reaches the page too.
        pressAgainLater(Qt.Key_F1)
        compare(help.visible, false)
        verify(findChild(page, "chatInput").activeFocus)
    }
}
