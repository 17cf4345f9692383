import QtQuick
import QtTest

// Keys to steps against the loopback game server: the key table, the repeat
// timer, the facing, and the first-chunk rules.
TestCase {
    id: testCase
    name: "GameMovement"
    width: 816
    height: 720
    visible: true
    when: windowShown

    property Component pageComponent: Qt.createComponent("qrc:/qml/ConnectedPage.qml")
    property var page: null

    function chunkCells() {
        const result = []
        for (let i = 0; i < 22 * 17; ++i)
            result.push([1])
        return result
    }

    // The map the steps need: until the first chunk the page sends none.
    function receiveFirstChunk() {
        harness.sendChunk(0, 3, 22, 17, chunkCells())
        tryCompare(findChild(page, "mapArea"), "visible", true)
    }

    function init() {
        verify(harness.reset())
        verify(harness.startSession({ id: 7, name: "Ann", className: "knight", x: 10, y: 10 }))
        page = createTemporaryObject(pageComponent, testCase, { width: 816, height: 720 })
        verify(page)
        // The page takes the keyboard 50 ms after it appears.
        tryVerify(function() { return page.activeFocus }, 2000)
        harness.clearMoves()
    }

    function cleanup() {
        // Nothing may stay held into the next test.
        page.keysHeld = ({})
        page.updateMoveDirection()
    }

    function test_beforeTheFirstChunkNothingMoves() {
        compare(client.mapChunk.chunkWidth, 0)
        compare(findChild(page, "mapArea").visible, false)
        compare(page.tileSize, 32)
        keyPress(Qt.Key_D)
        compare(page.moveDx, 1)
        compare(findChild(page, "moveRepeatTimer").running, false)
        wait(3 * page.lastStepDuration)
        keyRelease(Qt.Key_D)
        compare(harness.moves().length, 0)

        receiveFirstChunk()
        compare(client.mapChunk.chunkWidth, 22)
    }

    function test_keyTable_data() {
        return [
            { tag: "W", keys: [Qt.Key_W], dx: 0, dy: -1 },
            { tag: "Up", keys: [Qt.Key_Up], dx: 0, dy: -1 },
            { tag: "E", keys: [Qt.Key_E], dx: 1, dy: -1 },
            { tag: "D", keys: [Qt.Key_D], dx: 1, dy: 0 },
            { tag: "Right", keys: [Qt.Key_Right], dx: 1, dy: 0 },
            { tag: "C", keys: [Qt.Key_C], dx: 1, dy: 1 },
            { tag: "S", keys: [Qt.Key_S], dx: 0, dy: 1 },
            { tag: "Down", keys: [Qt.Key_Down], dx: 0, dy: 1 },
            { tag: "Z", keys: [Qt.Key_Z], dx: -1, dy: 1 },
            { tag: "A", keys: [Qt.Key_A], dx: -1, dy: 0 },
            { tag: "Left", keys: [Qt.Key_Left], dx: -1, dy: 0 },
            { tag: "Q", keys: [Qt.Key_Q], dx: -1, dy: -1 },
            { tag: "opposite keys cancel", keys: [Qt.Key_W, Qt.Key_S], dx: 0, dy: 0 },
            { tag: "same direction twice is one cell", keys: [Qt.Key_Up, Qt.Key_W], dx: 0, dy: -1 },
            { tag: "diagonal from two keys", keys: [Qt.Key_W, Qt.Key_D], dx: 1, dy: -1 },
            { tag: "E and C clamp", keys: [Qt.Key_E, Qt.Key_C, Qt.Key_D], dx: 1, dy: 0 },
            { tag: "other keys add nothing", keys: [Qt.Key_X, Qt.Key_F1], dx: 0, dy: 0 },
        ]
    }

    function test_keyTable(data) {
        for (const key of data.keys)
            keyPress(key)
        compare(page.moveDx, data.dx)
        compare(page.moveDy, data.dy)
        for (const key of data.keys)
            keyRelease(key)
        // A release counts once no press of the same key follows it.
        tryVerify(function() { return Object.keys(page.keysHeld).length === 0 })
        compare(page.moveDx, 0)
        compare(page.moveDy, 0)
    }

    SignalSpy {
        id: stepsSent
        signalName: "step"
    }

    // Steps are counted as the page sends them: the server may still be
    // reading the last one when the key goes up.
    function test_holdingAKeySendsOneStepPerInterval() {
        receiveFirstChunk()
        compare(page.lastStepDuration, 220)
        stepsSent.target = findChild(page, "moveRepeatTimer")
        stepsSent.clear()
        const start = Date.now()
        keyPress(Qt.Key_D)
        tryVerify(function() { return stepsSent.count >= 1 }, 3000)
        verify(Date.now() - start >= 200, "the first step waits one interval")
        tryVerify(function() { return stepsSent.count >= 2 }, 3000)
        verify(Date.now() - start >= 400, "one step per interval")
        keyRelease(Qt.Key_D)
        const count = stepsSent.count
        // Released: no step follows, and every step sent arrives as sent.
        wait(2 * page.lastStepDuration)
        compare(stepsSent.count, count)
        tryVerify(function() { return harness.moves().length === count }, 3000)
        for (const move of harness.moves()) {
            compare(move.dx, 1)
            compare(move.dy, 0)
        }
    }

    function test_aReleaseStopsAtOnceAndARepeatKeepsThePace() {
        receiveFirstChunk()
        // Long steps, so the moments below stay apart on a busy machine.
        harness.sendPosition(10, 10, 1000)
        tryCompare(page, "lastStepDuration", 1000)
        const pacer = findChild(page, "moveRepeatTimer")
        stepsSent.target = pacer
        stepsSent.clear()
        keyPress(Qt.Key_D)
        tryVerify(function() { return stepsSent.count === 1 }, 5000)
        const firstStep = Date.now()

        // Late in the interval, a release and at once a press of the same
        // key (a repeat without its flag): the walk keeps its pace and does
        // not wait a new first interval.
        wait(600)
        harness.sendKey(page, Qt.Key_D, false, false)
        compare(pacer.running, false, "a release stops the steps at once")
        harness.sendKey(page, Qt.Key_D, true, false)
        const pressedAgain = Date.now()
        verify(pacer.running)
        tryVerify(function() { return stepsSent.count === 2 }, 5000)
        verify(Date.now() - firstStep >= 1000, "never sooner than a step time")
        verify(Date.now() - pressedAgain < 1000, "the repeat waited a new first interval")

        // A release just before the next step is due sends nothing more,
        // though a repeat could still follow it.
        wait(970)
        const sentBefore = stepsSent.count
        keyRelease(Qt.Key_D)
        compare(pacer.running, false)
        compare(page.moveDx, 0)
        wait(1500)
        compare(stepsSent.count, sentBefore)
        tryVerify(function() { return harness.moves().length === sentBefore }, 3000)
    }

    function test_aShortTapSendsNothing() {
        receiveFirstChunk()
        // A step time well above the tap, so a busy machine stretching the
        // tap a little does not turn it into a step.
        harness.sendPosition(10, 10, 600)
        tryCompare(page, "lastStepDuration", 600)
        harness.clearMoves()
        keyPress(Qt.Key_D)
        wait(100)
        keyRelease(Qt.Key_D)
        wait(2 * page.lastStepDuration)
        compare(harness.moves().length, 0)
    }

    function test_keyRepeatKeepsTheStepGoing() {
        receiveFirstChunk()
        // A held key comes back as release/press pairs marked as repeats; the
        // step interval must run on through them.
        harness.sendKey(page, Qt.Key_D, true, false)
        const start = Date.now()
        while (Date.now() - start < 2000 && harness.moves().length < 2) {
            harness.sendKey(page, Qt.Key_D, false, true)
            harness.sendKey(page, Qt.Key_D, true, true)
            wait(30)
        }
        compare(page.moveDx, 1)
        harness.sendKey(page, Qt.Key_D, false, false)
        tryCompare(page, "moveDx", 0)
        verify(harness.moves().length >= 2, "steps went on while the key repeated")
    }

    function test_unflaggedRepeatsKeepTheStepGoing() {
        receiveFirstChunk()
        // The window system does not always mark its repeats: a release
        // followed at once by a press of the same key is a repeat all the same.
        harness.sendKey(page, Qt.Key_D, true, false)
        // Until three steps went out, however slowly a loaded machine runs
        // the timers; a walk that stopped at a release never gets there.
        const start = Date.now()
        while (harness.moves().length < 3 && Date.now() - start < 15000) {
            harness.sendKey(page, Qt.Key_D, false, false)
            harness.sendKey(page, Qt.Key_D, true, false)
            compare(page.moveDx, 1)
            verify(findChild(page, "moveRepeatTimer").running)
            wait(30)
        }
        const elapsed = Date.now() - start
        verify(harness.moves().length >= 3, "the walk went on: " + harness.moves().length)
        // A repeat is not a new press: it sends no step of its own.
        verify(harness.moves().length <= Math.floor(elapsed / page.lastStepDuration) + 2,
               harness.moves().length + " steps in " + elapsed + " ms")
        harness.sendKey(page, Qt.Key_D, false, false)
        tryCompare(page, "moveDx", 0)
    }

    function test_facingFollowsHorizontalSteps() {
        receiveFirstChunk()
        keyPress(Qt.Key_W)
        keyPress(Qt.Key_D)
        tryVerify(function() { return harness.moves().length >= 1 }, 3000)
        compare(harness.moves()[0].dx, 1)
        compare(harness.moves()[0].dy, -1)
        compare(page.facingLeft, false)
        keyRelease(Qt.Key_D)
        harness.clearMoves()
        tryVerify(function() { return harness.moves().length >= 1 }, 3000)
        compare(harness.moves()[0].dx, 0)
        compare(harness.moves()[0].dy, -1)
        compare(page.facingLeft, false, "a vertical step keeps the facing")
        keyRelease(Qt.Key_W)

        keyPress(Qt.Key_A)
        tryVerify(function() { return page.facingLeft }, 3000)
        keyRelease(Qt.Key_A)
        compare(findChild(page, "characterSprite").mirror, true)
    }

    function test_stepDurationFromTheServer() {
        harness.sendPosition(11, 10, 150)
        tryCompare(page, "lastStepDuration", 150)
        compare(findChild(page, "moveRepeatTimer").interval, 150)
        harness.sendPosition(11, 10, 0)
        tryCompare(page, "lastStepDuration", 220)
    }

    function test_aLaterPageStartsWithTheServersStepTime() {
        harness.sendPosition(11, 10, 150)
        tryCompare(client, "stepDurationMs", 150)
        // No change notice reaches a page made after the change.
        const second = createTemporaryObject(pageComponent, testCase, { width: 816, height: 720 })
        verify(second)
        compare(second.lastStepDuration, 150)
        compare(findChild(second, "moveRepeatTimer").interval, 150)
    }
}
