import QtQuick
import QtQuick.Controls
import QtTest

// Play against a far server: the local world adds a 200 ms round trip with
// ± 50 ms of jitter to its game link. A held key keeps the step time's pace
// (the steps go out without waiting for answers, and the world accepts them
// all), and a click walk gets where it was sent. No step is refused, so no
// open cell is closed to walks.
TestCase {
    id: testCase
    name: "SlowLink"
    width: 100
    height: 100
    visible: true
    when: windowShown

    property Component windowComponent: Qt.createComponent("qrc:/qml/main.qml")
    property string usualBackendUrl: ""
    property int usualGamePort: 0

    // The steps the page's pacer sends.
    SignalSpy {
        id: stepSpy
        signalName: "step"
    }

    function init() {
        usualBackendUrl = client.backendUrl
        usualGamePort = client.gamePort
        client.backendUrl = slowWorld.backendUrl
        client.gamePort = slowWorld.gamePort
    }

    function cleanup() {
        client.disconnectFromGame()
        client.backendUrl = usualBackendUrl
        client.gamePort = usualGamePort
    }

    function enterGame(window, index) {
        tryVerify(function() { return window.active || window.visible }, 5000)
        const stack = findChild(window.contentItem, "stack")
        const login = findChild(window.contentItem, "loginPage")
        const email = findChild(login, "emailField")
        const password = findChild(login, "passwordField")
        // An earlier login may have left the e-mail and password remembered
        // (the secret store fills only empty fields); the login page has
        // tests of its own, so the fields are set.
        email.text = "demo@tavra.test"
        password.text = "tavra-demo"
        mouseClick(findChild(login, "loginButton"))
        tryCompare(stack, "depth", 2, 20000)
        tryCompare(stack, "busy", false)
        const list = findChild(stack.currentItem, "listView")
        tryVerify(function() { return list.count > index && list.itemAtIndex(index) !== null }, 5000)
        mouseClick(list.itemAtIndex(index))
        tryCompare(stack, "depth", 3, 20000)
        tryCompare(stack, "busy", false)
        const game = stack.currentItem
        tryCompare(findChild(game, "mapArea"), "visible", true, 10000)
        tryVerify(function() { return game.activeFocus }, 2000)
        return game
    }

    // How many open cells lie in a straight line from the character in
    // direction d, up to `most`, by the way the client plans.
    function openRun(game, d, most) {
        const walker = findChild(game, "walker")
        const ch = client.gameCharacter
        for (let k = most; k > 0; --k) {
            const way = walker.pathTo(ch.x + d.dx * k, ch.y + d.dy * k)
            let straight = way.length === k
            for (let j = 0; straight && j < k; ++j)
                straight = way[j].x === ch.x + d.dx * (j + 1) && way[j].y === ch.y + d.dy * (j + 1)
            if (straight)
                return k
        }
        return 0
    }

    function moved(characterId) {
        return slowWorld.steps(characterId, "moved")
    }

    function test_aHeldKeyKeepsPace() {
        verify(windowComponent.status === Component.Ready, windowComponent.errorString())
        const window = createTemporaryObject(windowComponent, testCase, { width: 816, height: 720 })
        verify(window)
        const game = enterGame(window, 0)
        const walker = findChild(game, "walker")
        const predictor = findChild(game, "predictor")
        stepSpy.target = findChild(game, "moveRepeatTimer")
        const id = client.gameCharacter.characterId
        const step = game.lastStepDuration

        const directions = [ { dx: 1, dy: 0, key: Qt.Key_D }, { dx: -1, dy: 0, key: Qt.Key_A },
                             { dx: 0, dy: 1, key: Qt.Key_S }, { dx: 0, dy: -1, key: Qt.Key_W } ]
        let d = null
        let run = 0
        for (const candidate of directions) {
            const k = openRun(game, candidate, 8)
            if (k > run) {
                run = k
                d = candidate
            }
        }
        verify(run >= 4, "an open straight line of 4 cells or more; the longest has " + run)
        const back = directions.find(o => o.dx === -d.dx && o.dy === -d.dy)

        // To and fro along the line: the key is let go once the client has
        // sent the leg's last step, and the next leg starts when the server
        // has the character at its end.
        let heldMs = 0
        let sent = 0
        const movedBefore = moved(id)
        for (let leg = 0; leg < 4; ++leg) {
            const way = leg % 2 === 0 ? d : back
            const endX = client.gameCharacter.x + way.dx * run
            const endY = client.gameCharacter.y + way.dy * run
            // Let go in the handler of the leg's last step, so a busy test
            // loop cannot hold the key into one step more.
            let legSteps = 0
            let releasedAt = 0
            const letGo = function() {
                if (++legSteps === run) {
                    keyRelease(way.key)
                    releasedAt = Date.now()
                }
            }
            stepSpy.clear()
            stepSpy.target.step.connect(letGo)
            const pressedAt = Date.now()
            keyPress(way.key)
            tryVerify(function() { return releasedAt > 0 }, 4 * run * step + 5000,
                      "the client sent the leg's steps")
            stepSpy.target.step.disconnect(letGo)
            compare(stepSpy.count, run)
            heldMs += releasedAt - pressedAt
            sent += run
            tryVerify(function() {
                return client.gameCharacter.x === endX && client.gameCharacter.y === endY
            }, 10000, "the server has the character at the leg's end")
            tryCompare(predictor, "inFlight", 0, 5000)
        }

        // The steps the world accepted against the time the keys were held,
        // each leg's first step a step time after its key went down: ideally
        // one a step time. A loaded machine may delay the pacer's ticks, so
        // the bound is loose; waiting for each answer would add a round trip
        // to every step (a pace near one half here), and a step refused as
        // too soon would be missing.
        const accepted = moved(id) - movedBefore
        compare(accepted, sent, "the world took every step the keys sent")
        const pace = accepted * step / heldMs
        console.info("held walk at 200 ± 50 ms: " + accepted + " steps accepted in " + heldMs
                     + " ms held")
        verify(pace > 0.75, "pace " + pace.toFixed(2) + ": " + accepted + " steps in " + heldMs
               + " ms")
        compare(slowWorld.steps(id, "refused: too soon"), 0)
        compare(slowWorld.steps(id, "refused: blocked"), 0)
        compare(walker.refusedCells, 0, "no open cell closed")
        for (let j = 1; j <= run; ++j)
            verify(!walker.isRefused(client.gameCharacter.x + d.dx * j,
                                     client.gameCharacter.y + d.dy * j))
    }

    function clickCell(game, cell) {
        const world = findChild(game, "worldContent")
        const at = world.mapToItem(game, (cell.x - client.mapChunk.originX + 0.5) * game.tileSize,
                                   (cell.y - client.mapChunk.originY + 0.5) * game.tileSize)
        mouseClick(game, at.x, at.y)
    }

    function test_aClickWalkGetsThere() {
        verify(windowComponent.status === Component.Ready, windowComponent.errorString())
        const window = createTemporaryObject(windowComponent, testCase, { width: 816, height: 720 })
        verify(window)
        const game = enterGame(window, 1)
        const walker = findChild(game, "walker")
        const id = client.gameCharacter.characterId
        const ch = client.gameCharacter

        // The farthest cell in view, up to 8 steps away, that a walk reaches.
        let target = null
        for (let d = 8; d >= 4 && !target; --d) {
            for (let dy = -Math.min(d, 6); dy <= Math.min(d, 6) && !target; ++dy) {
                for (let dx = -d; dx <= d && !target; ++dx) {
                    if (Math.max(Math.abs(dx), Math.abs(dy)) !== d)
                        continue
                    const way = walker.pathTo(ch.x + dx, ch.y + dy)
                    if (way.length >= 4 && way.length <= 8)
                        target = { x: ch.x + dx, y: ch.y + dy, steps: way.length }
                }
            }
        }
        verify(target, "a reachable cell near the character")

        const movedBefore = moved(id)
        clickCell(game, target)
        verify(walker.walking)
        tryVerify(function() { return ch.x === target.x && ch.y === target.y },
                  1000 * target.steps + 10000, "the character arrives")
        tryVerify(function() { return !walker.walking }, 5000)
        compare(moved(id) - movedBefore, target.steps, "every planned step taken once")
        compare(slowWorld.steps(id, "refused: too soon"), 0)
        compare(walker.refusedCells, 0, "no open cell closed")
    }
}
