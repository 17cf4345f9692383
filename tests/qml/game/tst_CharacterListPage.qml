import QtQuick
import QtQuick.Controls
import QtTest
import Tavra.Client

// The character list: rows, the empty note, the connection progress, the
// development server row, and the push of the game page.
TestCase {
    id: testCase
    name: "CharacterListPage"
    width: 640
    height: 560
    visible: true
    when: windowShown

    property Component pageComponent: Qt.createComponent("qrc:/qml/CharacterListPage.qml")

    Component {
        id: stackComponent
        StackView { anchors.fill: parent }
    }
    // Slides a page in slowly enough for the player to act meanwhile.
    Component {
        id: slowStackComponent
        StackView {
            anchors.fill: parent
            pushEnter: Transition {
                NumberAnimation { property: "x"; from: 640; to: 0; duration: 3000 }
            }
        }
    }
    Component {
        id: gamePageStandIn
        Item { property var stackView: null; objectName: "gamePageStandIn" }
    }

    SignalSpy {
        id: gameConnectedSpy
        signalName: "gameConnected"
    }

    function makePage(props) {
        verify(pageComponent.status === Component.Ready, pageComponent.errorString())
        const page = createTemporaryObject(pageComponent, testCase, props || {})
        verify(page)
        page.width = testCase.width
        page.height = testCase.height
        return page
    }

    function rows(page) {
        const list = findChild(page, "listView")
        tryVerify(function() { return list.count === 0 || list.itemAtIndex(list.count - 1) !== null })
        const result = []
        for (let i = 0; i < list.count; ++i)
            result.push(list.itemAtIndex(i))
        return result
    }

    function init() {
        verify(harness.reset())
    }

    function test_emptyAccountShowsOnlyTheNote() {
        verify(harness.login([]))
        const page = makePage()
        compare(findChild(page, "emptyNote").visible, true)
        compare(findChild(page, "emptyNote").text, "No characters. Create one on the website.")
        compare(findChild(page, "characterScroll").visible, false)
    }

    function test_rowsComeFromTheModel() {
        verify(harness.login([{ id: 3, name: "Ann", world_id: 1 }, { id: 5, name: "<i>Bo</i>", world_id: 2 }]))
        const page = makePage()
        compare(findChild(page, "emptyNote").visible, false)
        compare(findChild(page, "characterScroll").visible, true)
        const list = findChild(page, "listView")
        tryCompare(list, "count", 2)
        const found = rows(page)
        compare(found[0].name, "Ann")
        compare(found[0].worldDisplay, "World 1")
        compare(found[1].name, "<i>Bo</i>")
        compare(found[1].height, 56)
        compare(found[0].enabled, true)
    }

    function test_selectingShowsProgressAndPushesTheGamePage() {
        verify(harness.login([{ id: 7, name: "Ann", world_id: 1 }]))
        const stack = createTemporaryObject(stackComponent, testCase)
        const page = stack.push(pageComponent, { stackView: stack, connectedPageUrl: "qrc:/qml/ConnectedPage.qml" })
        tryCompare(stack, "busy", false)
        const row = rows(page)[0]
        mouseClick(row)
        compare(client.connectingToGame, true)
        compare(row.enabled, false)
        compare(findChild(page, "connectBusy").running, true)
        compare(findChild(page, "progressLabel").text, "Connecting to game server…")

        verify(harness.waitForGameLogin())
        harness.sendCharacter({ id: 7, name: "Ann", className: "knight", x: 4, y: 4 })
        tryCompare(stack, "depth", 2)
        tryCompare(stack, "busy", false)
        compare(stack.currentItem.stackView, stack)
        compare(findChild(page, "progressLabel").text, "")
        compare(row.enabled, true)
    }

    function test_gameErrorIsShown() {
        verify(harness.login([{ id: 7, name: "Ann", world_id: 1 }]))
        const page = makePage()
        client.selectCharacter(-1)
        const label = findChild(page, "gameErrorLabel")
        compare(label.visible, true)
        compare(label.text, "No token or invalid character")
        compare(label.textFormat, Text.PlainText)
    }

    // A server's many-lined refusal keeps to a few lines; the list stays in sight.
    function test_longGameErrorStaysInItsBox() {
        verify(harness.login([{ id: 7, name: "Ann", world_id: 1 }]))
        const page = makePage()
        client.selectCharacter(7)
        verify(harness.waitForGameLogin())
        let lines = []
        for (let i = 0; i < 30; ++i)
            lines.push("refused " + i)
        harness.sendGameError(lines.join("\n"))
        const label = findChild(page, "gameErrorLabel")
        tryVerify(function() { return label.text.startsWith("refused 0") }, 5000, label.text)
        // Cut where the text came in, or elided by the label: either way the
        // player sees that there is more.
        tryVerify(function() { return label.truncated || label.text.endsWith("\u2026") }, 5000,
                  "the rest is cut")
        verify(label.lineCount <= 4, label.lineCount + " lines")
        const scroll = findChild(page, "characterScroll")
        verify(scroll.height >= 56, "the list keeps room for a row: " + scroll.height)
        verify(scroll.mapToItem(page, 0, scroll.height).y <= page.height)
    }

    function test_withoutAStackOnlyTheSignal() {
        verify(harness.login([{ id: 7, name: "Ann", world_id: 1 }]))
        const page = makePage({ connectedPageUrl: "qrc:/qml/ConnectedPage.qml" })
        gameConnectedSpy.target = page
        gameConnectedSpy.clear()
        client.selectCharacter(7)
        verify(harness.waitForGameLogin())
        harness.sendCharacter({ id: 7, name: "Ann" })
        gameConnectedSpy.wait(5000)
        compare(gameConnectedSpy.count, 1)
    }

    function test_serverRowInDevelopmentMode() {
        const page = makePage()
        const row = findChild(page, "gameServerRow")
        const host = findChild(page, "hostField")
        const port = findChild(page, "portField")
        compare(row.visible, true)
        compare(host.text, "127.0.0.1")

        port.forceActiveFocus()
        port.selectAll()
        keyClick(Qt.Key_5); keyClick(Qt.Key_0); keyClick(Qt.Key_0); keyClick(Qt.Key_0)
        keyClick(Qt.Key_Return)
        compare(client.gamePort, 5000)

        port.text = ""
        port.editingFinished()
        compare(client.gamePort, 4112)

        port.text = "0"
        port.editingFinished()
        compare(client.gamePort, 4112, "a port that is not a non-zero number falls back")

        host.text = "  game.local  "
        host.editingFinished()
        compare(client.gameHost, "game.local")
    }

    function test_productionHidesTheServerRow() {
        harness.setDevelopmentMode(false)
        const page = makePage()
        compare(findChild(page, "gameServerRow").visible, false)
        const heading = findChild(page, "charactersHeading")
        harness.setDevelopmentMode(true)
        const devPage = makePage()
        const devHeading = findChild(devPage, "charactersHeading")
        // The hidden row takes no space: the heading moves up by the row and its spacing.
        verify(devHeading.mapToItem(devPage, 0, 0).y - heading.mapToItem(page, 0, 0).y >= 44 + 12,
               "heading at " + heading.mapToItem(page, 0, 0).y)
    }

    function test_backPopsOnly() {
        const stack = createTemporaryObject(stackComponent, testCase)
        stack.push(gamePageStandIn)
        const page = stack.push(pageComponent, { stackView: stack })
        tryCompare(stack, "busy", false)
        mouseClick(findChild(page, "backButton"))
        tryCompare(stack, "depth", 1)
    }

    function test_backWhileConnectingCallsItOff() {
        verify(harness.login([{ id: 7, name: "Ann", world_id: 1 }]))
        const stack = createTemporaryObject(stackComponent, testCase)
        stack.push(gamePageStandIn)
        const page = stack.push(pageComponent, { stackView: stack, connectedPageUrl: "qrc:/qml/ConnectedPage.qml" })
        tryCompare(stack, "busy", false)
        mouseClick(rows(page)[0])
        verify(harness.waitForGameLogin())
        compare(harness.openGameConnections(), 1)

        mouseClick(findChild(page, "backButton"))
        tryCompare(stack, "depth", 1)
        compare(client.connectingToGame, false)
        // The server sees the attempt go at once; no character enters the world.
        tryVerify(function() { return harness.openGameConnections() === 0 }, 5000)
        compare(client.linkState, GameLink.Idle)
        compare(stack.depth, 1)
    }

    function test_returnEntersWithTheSelectedRow_data() {
        return [
            { tag: "Return", key: Qt.Key_Return },
            { tag: "Enter", key: Qt.Key_Enter },
        ]
    }

    function test_returnEntersWithTheSelectedRow(data) {
        verify(harness.login([{ id: 3, name: "Ann", world_id: 1 }, { id: 7, name: "Bo", world_id: 1 }]))
        const stack = createTemporaryObject(stackComponent, testCase)
        const page = stack.push(pageComponent, { stackView: stack, connectedPageUrl: "qrc:/qml/ConnectedPage.qml" })
        tryCompare(stack, "busy", false)
        const list = findChild(page, "listView")
        tryVerify(function() { return list.activeFocus }, 2000, "the list has the keys")
        compare(list.currentIndex, 0)
        keyClick(Qt.Key_Down)
        compare(list.currentIndex, 1)
        keyClick(data.key)
        compare(client.connectingToGame, true)
        verify(harness.waitForGameLogin())
        harness.sendCharacter({ id: 7, name: "Bo", className: "knight", x: 4, y: 4 })
        tryCompare(stack, "depth", 2)
        compare(list.currentIndex, 1)
    }

    // The list takes the keys when the page has come in, unless the player
    // has put them elsewhere on the page meanwhile.
    function test_focusAfterTheSlideIn_data() {
        return [
            { tag: "nothing touched: the list", typePort: false },
            { tag: "a port typed: kept", typePort: true },
        ]
    }

    function test_focusAfterTheSlideIn(data) {
        verify(harness.login([{ id: 3, name: "Ann", world_id: 1 }]))
        const stack = createTemporaryObject(slowStackComponent, testCase)
        stack.push(gamePageStandIn)
        tryCompare(stack, "busy", false)
        const page = stack.push(pageComponent, { stackView: stack, connectedPageUrl: "qrc:/qml/ConnectedPage.qml" })
        verify(stack.busy)
        const port = findChild(page, "portField")
        const list = findChild(page, "listView")
        if (data.typePort) {
            // The stack holds clicks back while it moves, not the keyboard:
            // the player tabs over to the field.
            port.forceActiveFocus(Qt.TabFocusReason)
            verify(port.activeFocus)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            keyClick(Qt.Key_5); keyClick(Qt.Key_0); keyClick(Qt.Key_0); keyClick(Qt.Key_0)
            verify(stack.busy, "typed while the page slides in")
        }
        tryCompare(stack, "busy", false, 15000)
        if (data.typePort) {
            verify(port.activeFocus)
            keyClick(Qt.Key_Return)
            compare(client.gamePort, 5000)
            compare(client.connectingToGame, false)
        } else {
            verify(list.activeFocus)
        }
    }

    function test_escapeGoesBack_data() {
        return [
            { tag: "in a stack: pops", stacked: true },
            { tag: "alone: the back signal", stacked: false },
        ]
    }

    function test_escapeGoesBack(data) {
        verify(harness.login([{ id: 3, name: "Ann", world_id: 1 }]))
        let page = null
        let stack = null
        if (data.stacked) {
            stack = createTemporaryObject(stackComponent, testCase)
            stack.push(gamePageStandIn)
            page = stack.push(pageComponent, { stackView: stack })
            tryCompare(stack, "busy", false)
        } else {
            page = makePage()
        }
        backSpy.target = page
        backSpy.clear()
        tryVerify(function() { return findChild(page, "listView").activeFocus }, 2000)
        keyClick(Qt.Key_Escape)
        if (data.stacked) {
            tryCompare(stack, "depth", 1)
            compare(backSpy.count, 0)
        } else {
            compare(backSpy.count, 1)
        }
    }

    SignalSpy {
        id: backSpy
        signalName: "back"
    }
}
