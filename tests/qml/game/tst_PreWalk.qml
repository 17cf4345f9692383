import QtQuick
import QtTest

// The player's own step drawn from the moment it goes out, against the
// loopback game server the test plays: it answers only when told to, so any
// motion before an answer is the page's own. The chunk's origin is (5, 3)
// (away from the model's first origin, so the page scrolls on its moves), the
// character starts at (10, 10), and (9, 10) holds nothing.
TestCase {
    id: testCase
    name: "PreWalk"
    width: 816
    height: 720
    visible: true
    when: windowShown

    property Component pageComponent: Qt.createComponent("qrc:/qml/ConnectedPage.qml")
    property var page: null
    property var world: null
    property var predictor: null
    property real restX: 0
    property real restY: 0

    function chunkCells(originX, originY) {
        const result = []
        for (let y = originY; y < originY + 17; ++y) {
            for (let x = originX; x < originX + 22; ++x)
                result.push(x === 9 && y === 10 ? [] : [1])
        }
        return result
    }

    // Where the local figure is on the page.
    function figureOnPage() {
        const figure = findChild(page, "localCharacterItem")
        return figure.mapToItem(page, 0, 0)
    }

    property var cameras: []
    FrameAnimation {
        id: sampler
        onTriggered: {
            if (testCase.world && client.mapChunk)
                testCase.cameras.push(client.mapChunk.originX
                                      - testCase.world.x / testCase.page.tileSize)
        }
    }

    function cleanup() {
        sampler.running = false
    }

    function init() {
        verify(harness.reset())
        verify(harness.startSession({ id: 7, name: "Ann", className: "knight", x: 10, y: 10 }))
        page = createTemporaryObject(pageComponent, testCase, { width: 816, height: 720 })
        verify(page)
        tryVerify(function() { return page.activeFocus }, 2000)
        harness.sendChunk(5, 3, 22, 17, chunkCells(5, 3))
        tryCompare(findChild(page, "mapArea"), "visible", true)
        // The page at rest: laid out, and no scroll from the first chunk.
        tryCompare(findChild(page, "scrollAnimX"), "running", false)
        tryCompare(findChild(page, "scrollAnimY"), "running", false)
        waitForRendering(page)
        world = findChild(page, "worldContent")
        predictor = findChild(page, "predictor")
        verify(predictor)
        restX = world.x
        restY = world.y
        cameras = []
        harness.clearMoves()
    }

    function test_aStepToAnOpenCellMovesTheViewBeforeAnyAnswer() {
        const figureBefore = figureOnPage()
        page.doMove(1, 0)
        compare(predictor.inFlight, 1)
        // The next frame already shows the map sliding left under the figure.
        tryVerify(function() { return world.x < restX }, 1000)
        const figureNow = figureOnPage()
        compare(figureNow.x, figureBefore.x)
        compare(figureNow.y, figureBefore.y)
        compare(world.y, restY)
        // Unanswered, it rests one tile ahead; the character is the server's.
        tryCompare(world, "x", restX - page.tileSize, 2000)
        compare(client.gameCharacter.x, 10)
        tryVerify(function() { return harness.moves().length === 1 }, 3000)
    }

    function test_aStepTowardsANoWayCellDoesNotMoveTheView() {
        page.doMove(-1, 0)
        tryVerify(function() { return harness.moves().length === 1 }, 3000)
        wait(2 * page.lastStepDuration)
        compare(world.x, restX)
        compare(predictor.moving, false)
    }

    function test_aRefusedStepRestsOnTheServersCell() {
        page.doMove(1, 0)
        tryVerify(function() { return world.x < restX - page.tileSize / 4 }, 2000)
        harness.sendPosition(10, 10, 220)
        tryCompare(predictor, "inFlight", 0, 2000)
        tryCompare(world, "x", restX, 2000)
        compare(predictor.leadX, 0)
        compare(client.gameCharacter.x, 10)
    }

    function test_aConfirmedStepSlidesOnceWithoutGoingBack_data() {
        return [
            // As a server writes them: the client reads both at once.
            { tag: "answer and chunk in one write", framesBetween: 0 },
            // A slow link may deliver them in separate reads.
            { tag: "the chunk a frame after the answer", framesBetween: 1 },
            { tag: "the chunk some frames after the answer", framesBetween: 4 },
        ]
    }

    function test_aConfirmedStepSlidesOnceWithoutGoingBack(data) {
        sampler.running = true
        const figureBefore = figureOnPage()
        page.doMove(1, 0)
        tryVerify(function() { return world.x < restX - page.tileSize / 4 }, 2000)
        if (data.framesBetween === 0) {
            harness.holdFrames()
            harness.sendPosition(11, 10, 220)
            harness.sendChunk(6, 3, 22, 17, chunkCells(6, 3))
            harness.releaseFrames()
        } else {
            harness.sendPosition(11, 10, 220)
            tryCompare(client.gameCharacter, "x", 11, 2000)
            // Frames drawn with the answer in and the chunk still out.
            const sampled = cameras.length
            tryVerify(function() { return cameras.length >= sampled + data.framesBetween }, 2000)
            compare(client.mapChunk.originX, 5)
            const figure = figureOnPage()
            compare(figure.x, figureBefore.x)
            compare(figure.y, figureBefore.y)
            harness.sendChunk(6, 3, 22, 17, chunkCells(6, 3))
        }
        tryCompare(client.mapChunk, "originX", 6, 2000)
        tryCompare(predictor, "moving", false, 2000)
        tryCompare(findChild(page, "scrollAnimX"), "running", false, 2000)
        // At rest as if the server alone had moved it, and never a step back
        // on the way: the world column at the viewport's left edge, sampled
        // each frame, only grows.
        compare(world.x, restX)
        sampler.running = false
        cameras.push(client.mapChunk.originX - world.x / page.tileSize)
        verify(cameras.length > 2, "frames sampled: " + cameras.length)
        for (let i = 1; i < cameras.length; ++i)
            verify(cameras[i] >= cameras[i - 1] - 0.01, "the view went back: " + cameras)
        fuzzyCompare(cameras[cameras.length - 1], 5 - restX / page.tileSize + 1, 0.01)
        const figureAfter = figureOnPage()
        compare(figureAfter.x, figureBefore.x)
        compare(figureAfter.y, figureBefore.y)
    }
}
