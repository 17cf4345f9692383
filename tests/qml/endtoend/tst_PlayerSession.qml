import QtQuick
import QtQuick.Controls
import QtTest

// A player's session through the real window: log in with the demo account,
// pick a character, walk, chat, and leave.
TestCase {
    id: testCase
    name: "PlayerSession"
    width: 100
    height: 100
    visible: true
    when: windowShown

    property Component windowComponent: Qt.createComponent("qrc:/qml/main.qml")
    property var window: null

    function typeText(text) {
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    function chatTexts(page) {
        const list = findChild(page, "chatMessageList")
        const texts = []
        for (let i = 0; i < list.count; ++i) {
            list.positionViewAtIndex(i, ListView.Contain)
            const row = list.itemAtIndex(i)
            if (row)
                texts.push(findChild(row, "chatLine").text)
        }
        return texts
    }

    function test_aPlayersSession() {
        verify(windowComponent.status === Component.Ready, windowComponent.errorString())
        window = createTemporaryObject(windowComponent, testCase, { width: 816, height: 720 })
        verify(window)
        tryVerify(function() { return window.active || window.visible }, 5000)
        const stack = findChild(window.contentItem, "stack")
        const login = findChild(window.contentItem, "loginPage")

        // Log in with the demo account.
        const email = findChild(login, "emailField")
        const password = findChild(login, "passwordField")
        mouseClick(email)
        typeText("  demo@tavra.test")
        mouseClick(password)
        typeText("tavra-demo")
        mouseClick(findChild(login, "loginButton"))
        tryCompare(stack, "depth", 2, 20000)
        tryCompare(stack, "busy", false)

        // The account's characters are listed; pick the first.
        const characters = stack.currentItem
        const list = findChild(characters, "listView")
        tryVerify(function() { return list.count >= 4 && list.itemAtIndex(0) !== null }, 5000)
        const first = list.itemAtIndex(0)
        const name = first.name
        mouseClick(first)
        tryCompare(stack, "depth", 3, 20000)
        tryCompare(stack, "busy", false)

        // In play: the map arrives and the title names the character.
        const game = stack.currentItem
        const mapArea = findChild(game, "mapArea")
        tryCompare(mapArea, "visible", true, 10000)
        compare(client.mapChunk.chunkWidth, 22)
        compare(client.mapChunk.chunkHeight, 17)
        compare(findChild(game, "titleLabel").text, name + " — In game")
        tryVerify(function() { return game.activeFocus }, 2000)

        // Hold a direction until the character has moved and the map followed.
        const startX = client.gameCharacter.x
        const startY = client.gameCharacter.y
        const startOriginX = client.mapChunk.originX
        const startOriginY = client.mapChunk.originY
        let moved = false
        for (const key of [Qt.Key_D, Qt.Key_A, Qt.Key_S, Qt.Key_W]) {
            keyPress(key)
            moved = false
            for (let i = 0; i < 40 && !moved; ++i) {
                wait(50)
                moved = client.gameCharacter.x !== startX || client.gameCharacter.y !== startY
            }
            keyRelease(key)
            if (moved)
                break
        }
        verify(moved, "the character walked")
        tryVerify(function() {
            return client.mapChunk.originX !== startOriginX
                || client.mapChunk.originY !== startOriginY
        }, 5000)

        // Chat: the line shows at once and becomes the world's copy in place.
        keyClick(Qt.Key_Return)
        verify(findChild(game, "chatInput").activeFocus)
        typeText("hello from the test")
        keyClick(Qt.Key_Return)
        const line = "[local] " + name + ": hello from the test"
        // Lines that arrived just before may hold it to the frame's end.
        tryVerify(function() { return chatTexts(game).filter(t => t === line).length === 1 })
        const model = client.chatMessages
        const last = model.index(model.rowCount() - 1, 0)
        // The world's time (in UTC) replaces the echo's local one.
        tryVerify(function() {
            return model.data(last, 261) === "sent" && model.data(last, 260).endsWith("Z")
        }, 10000, "the world's copy")
        compare(chatTexts(game).filter(t => t === line).length, 1)

        // Leaving returns to the login page with the fields as they were.
        mouseClick(findChild(game, "disconnectButton"))
        tryCompare(stack, "depth", 1, 5000)
        compare(email.text.trim(), "demo@tavra.test")
        compare(login.visible, true)
    }
}
