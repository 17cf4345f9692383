import QtQuick
import QtTest

// Click to walk against the loopback game server, which the test plays: it
// sees each step the client sends and answers with a position, or with the
// old one to refuse. The chunk's origin is (0, 3) and the character starts
// at (10, 10); cells holding nothing are off the map.
TestCase {
    id: testCase
    name: "ClickWalk"
    width: 816
    height: 720
    visible: true
    when: windowShown

    property Component pageComponent: Qt.createComponent("qrc:/qml/ConnectedPage.qml")
    property var page: null
    property var walker: null

    // Cells as (x, y) world positions that hold nothing.
    function chunkCells(holes) {
        const result = []
        for (let y = 3; y < 3 + 17; ++y) {
            for (let x = 0; x < 22; ++x)
                result.push(holes.some(h => h.x === x && h.y === y) ? [] : [1])
        }
        return result
    }

    function init() {
        verify(harness.reset())
        verify(harness.startSession({ id: 7, name: "Ann", className: "knight", x: 10, y: 10 }))
        page = createTemporaryObject(pageComponent, testCase, { width: 816, height: 720 })
        verify(page)
        tryVerify(function() { return page.activeFocus }, 2000)
        walker = findChild(page, "walker")
        harness.sendChunk(0, 3, 22, 17, chunkCells([{ x: 10, y: 6 }]))
        tryCompare(findChild(page, "mapArea"), "visible", true)
        harness.clearMoves()
    }

    function cleanup() {
        page.keysHeld = ({})
        page.updateMoveDirection()
    }

    // Clicks the middle of a world cell.
    function clickCell(x, y) {
        const world = findChild(page, "worldContent")
        const origin = client.mapChunk
        const at = world.mapToItem(page, (x - origin.originX + 0.5) * page.tileSize,
                                   (y - origin.originY + 0.5) * page.tileSize)
        mouseClick(page, at.x, at.y)
    }

    // Waits for the client's next step and answers it; returns the step.
    function answerNextStep(count, allow) {
        tryVerify(function() { return harness.moves().length >= count }, 3000,
                  "step " + count + " goes out")
        const step = harness.moves()[count - 1]
        const ch = client.gameCharacter
        if (allow)
            harness.sendPosition(ch.x + step.dx, ch.y + step.dy, 220)
        else
            harness.sendPosition(ch.x, ch.y, 220)
        return step
    }

    function test_aWalkStartsOnTheClick() {
        // A long step time, so a first interval would plainly show; a key's
        // first step still waits one (the pacer's own tests).
        harness.sendPosition(10, 10, 3000)
        tryCompare(page, "lastStepDuration", 3000)
        clickCell(12, 10)
        tryVerify(function() { return harness.moves().length === 1 }, 2000,
                  "the first step goes out on the click")
        compare(harness.moves()[0].dx, 1)
    }

    function test_aClickWalksThereAtTheKeysPace() {
        const marker = findChild(page, "walkTargetMarker")
        clickCell(13, 9)
        verify(walker.walking)
        compare(walker.targetX, 13)
        compare(walker.targetY, 9)
        verify(marker.visible, "the target is marked")
        fuzzyCompare(marker.mapToItem(findChild(page, "worldContent"), 0, 0).x,
                     13 * page.tileSize + marker.inset, 1e-6)

        const first = answerNextStep(1, true)
        compare(first.dx, 1)
        answerNextStep(2, true)
        answerNextStep(3, true)
        tryVerify(function() {
            return client.gameCharacter.x === 13 && client.gameCharacter.y === 9
        }, 2000)
        verify(!walker.walking, "arrived")
        verify(!marker.visible)
        wait(2 * page.lastStepDuration)
        compare(harness.moves().length, 3, "no step after arriving")
        const total = harness.moves().reduce((sum, m) => sum + Math.abs(m.dy), 0)
        compare(total, 1, "one step of the three goes up")
    }

    // Refuses every step that has come in so far; the number refused.
    function refuseSteps(answered) {
        const sent = harness.moves().length
        for (; answered < sent; ++answered)
            harness.sendPosition(10, 10, 220)
        return answered
    }

    function test_refusalsAreTriedAgainThenCloseTheCell() {
        clickCell(13, 10)
        const first = answerNextStep(1, false)
        compare(first.dx, 1)
        compare(first.dy, 0)
        // Once may have been too soon: the cell stays open, the walk goes on.
        tryVerify(function() { return walker.dx === 1 && walker.dy === 0 }, 2000)
        verify(walker.walking, "the way is tried again")
        verify(!walker.isRefused(11, 10))
        // A server that goes on refusing: a second refusal a step time
        // later closes the cell, and the walk gives up after a few tries.
        let answered = 1
        tryVerify(function() {
            answered = refuseSteps(answered)
            return !walker.walking
        }, 10000, "the walk ends")
        verify(walker.isRefused(11, 10), "a wall refused twice is learnt")
        verify(!findChild(page, "walkTargetMarker").visible)
        const sent = harness.moves().length
        verify(sent <= 12, "a bounded number of tries: " + sent)
        wait(2 * page.lastStepDuration)
        compare(harness.moves().length, sent)
    }

    function test_aStepWithNoAnswerEndsTheWalk() {
        const marker = findChild(page, "walkTargetMarker")
        clickCell(14, 10)
        verify(marker.visible)
        tryVerify(function() { return harness.moves().length === 1 }, 3000, "a step goes out")
        // The server keeps silent: the walk gives up within a few step
        // times, and its pulsing target goes, so nothing keeps drawing.
        tryVerify(function() { return !walker.walking }, 10000, "the walk ends")
        verify(!marker.visible)
        compare(walker.dx, 0)
        const sent = harness.moves().length
        verify(sent <= 2, "at most two steps in flight: " + sent)
        wait(3 * page.lastStepDuration)
        compare(harness.moves().length, sent, "no step after giving up")
    }

    function test_aDirectionKeyCancelsTheWalk() {
        clickCell(15, 10)
        answerNextStep(1, true)
        verify(walker.walking)
        keyPress(Qt.Key_S)
        verify(!walker.walking, "the key takes over")
        verify(!findChild(page, "walkTargetMarker").visible)
        const count = harness.moves().length
        tryVerify(function() { return harness.moves().length > count }, 3000)
        const step = harness.moves()[count]
        compare(step.dx, 0)
        compare(step.dy, 1)
        keyRelease(Qt.Key_S)
    }

    function test_aNewClickReplacesTheWalk() {
        clickCell(15, 10)
        verify(walker.walking)
        clickCell(5, 10)
        verify(walker.walking)
        compare(walker.targetX, 5)
        const first = answerNextStep(1, true)
        compare(first.dx, -1)
        // A click where nothing leads ends the walk and shows so.
        clickCell(10, 6)
        verify(!walker.walking)
        verify(findChild(page, "noWayMarker").visible)
    }

    function test_aPressOnTheMapStillLeavesChatAndTakesTheKeys() {
        keyClick(Qt.Key_Return)
        compare(page.chatEntryMode, true)
        verify(findChild(page, "chatInput").activeFocus)
        clickCell(12, 12)
        compare(page.chatEntryMode, false)
        verify(page.activeFocus)
        verify(walker.walking)
        // A click beside the map (the stats bar) focuses the page but walks nowhere.
        walker.cancel()
        mouseClick(findChild(page, "statsBar"), 20, 20)
        verify(!walker.walking)
        verify(page.activeFocus)
    }
}
