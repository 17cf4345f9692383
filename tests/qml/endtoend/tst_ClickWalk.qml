import QtQuick
import QtQuick.Controls
import QtTest

// Click to walk in the local world: the character walks to the clicked cell
// over the way the client plans, which the world's rules accept step by
// step; a direction key ends a walk under way.
TestCase {
    id: testCase
    name: "ClickWalk"
    width: 100
    height: 100
    visible: true
    when: windowShown

    property Component windowComponent: Qt.createComponent("qrc:/qml/main.qml")

    function typeText(text) {
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    function enterGame(window) {
        tryVerify(function() { return window.active || window.visible }, 5000)
        const stack = findChild(window.contentItem, "stack")
        const login = findChild(window.contentItem, "loginPage")
        const email = findChild(login, "emailField")
        const password = findChild(login, "passwordField")
        mouseClick(email)
        tryVerify(function() { return email.activeFocus }, 2000)
        typeText("demo@tavra.test")
        mouseClick(password)
        tryVerify(function() { return password.activeFocus }, 2000)
        typeText("tavra-demo")
        compare(email.text, "demo@tavra.test")
        mouseClick(findChild(login, "loginButton"))
        tryCompare(stack, "depth", 2, 20000)
        tryCompare(stack, "busy", false)
        const list = findChild(stack.currentItem, "listView")
        tryVerify(function() { return list.count >= 2 && list.itemAtIndex(1) !== null }, 5000)
        mouseClick(list.itemAtIndex(1))
        tryCompare(stack, "depth", 3, 20000)
        tryCompare(stack, "busy", false)
        const game = stack.currentItem
        tryCompare(findChild(game, "mapArea"), "visible", true, 10000)
        tryVerify(function() { return game.activeFocus }, 2000)
        return game
    }

    // A cell in view whose way from the character has between `fewest` and
    // `most` steps.
    function targetWithin(game, fewest, most) {
        const walker = findChild(game, "walker")
        const ch = client.gameCharacter
        for (let d = most; d >= fewest; --d) {
            for (let dy = -d; dy <= d; ++dy) {
                for (let dx = -d; dx <= d; ++dx) {
                    if (Math.max(Math.abs(dx), Math.abs(dy)) !== d || Math.abs(dy) > 6)
                        continue
                    const way = walker.pathTo(ch.x + dx, ch.y + dy)
                    if (way.length >= fewest && way.length <= most)
                        return { x: ch.x + dx, y: ch.y + dy, steps: way.length }
                }
            }
        }
        return null
    }

    function clickCell(game, cell) {
        const world = findChild(game, "worldContent")
        const at = world.mapToItem(game, (cell.x - client.mapChunk.originX + 0.5) * game.tileSize,
                                   (cell.y - client.mapChunk.originY + 0.5) * game.tileSize)
        mouseClick(game, at.x, at.y)
    }

    function test_walkToAClickedCellAndStopByKey() {
        verify(windowComponent.status === Component.Ready, windowComponent.errorString())
        const window = createTemporaryObject(windowComponent, testCase, { width: 816, height: 720 })
        verify(window)
        const game = enterGame(window)
        const walker = findChild(game, "walker")
        const marker = findChild(game, "walkTargetMarker")

        const target = targetWithin(game, 3, 5)
        verify(target, "a reachable cell near the character")
        clickCell(game, target)
        verify(walker.walking)
        verify(marker.visible)
        tryVerify(function() {
            return client.gameCharacter.x === target.x && client.gameCharacter.y === target.y
        }, 1000 * target.steps + 5000, "the character arrives")
        tryVerify(function() { return !walker.walking }, 2000)
        verify(!marker.visible)
        compare(walker.refusedCells, 0, "the world accepted every planned step")

        // A longer walk, ended by a key after its first step.
        const far = targetWithin(game, 5, 8)
        verify(far, "a cell further away")
        const startX = client.gameCharacter.x
        const startY = client.gameCharacter.y
        clickCell(game, far)
        tryVerify(function() {
            return client.gameCharacter.x !== startX || client.gameCharacter.y !== startY
        }, 5000, "the walk has begun")
        keyPress(Qt.Key_Q)
        verify(!walker.walking, "the key ends the walk")
        keyRelease(Qt.Key_Q)
        // Once the last step is answered the character stands still short of the target.
        wait(3 * game.lastStepDuration)
        const stoodX = client.gameCharacter.x
        const stoodY = client.gameCharacter.y
        wait(3 * game.lastStepDuration)
        compare(client.gameCharacter.x, stoodX)
        compare(client.gameCharacter.y, stoodY)
        verify(stoodX !== far.x || stoodY !== far.y)

        mouseClick(findChild(game, "disconnectButton"))
        tryCompare(findChild(window.contentItem, "stack"), "depth", 1, 5000)
    }
}
