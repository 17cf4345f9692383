import QtQuick
import QtQuick.Controls
import QtTest
import Tavra.Client

// The game link as the page shows it: the state in the tool bar, the banner
// over the map when the link is lost or the server objects, and the ways out.
TestCase {
    id: testCase
    name: "GameLink"
    width: 816
    height: 720
    visible: true
    when: windowShown

    property Component pageComponent: Qt.createComponent("qrc:/qml/ConnectedPage.qml")
    property var page: null

    Component {
        id: stackComponent
        StackView { anchors.fill: parent }
    }
    Component {
        id: filler
        Item { }
    }

    function chunkCells() {
        const result = []
        for (let i = 0; i < 22 * 17; ++i)
            result.push([1])
        return result
    }

    function init() {
        verify(harness.reset())
        verify(harness.startSession({ id: 7, name: "Ann", className: "knight", x: 10, y: 10 }))
        harness.sendChunk(0, 3, 22, 17, chunkCells())
        page = createTemporaryObject(pageComponent, testCase, { width: 816, height: 720 })
        verify(page)
        tryCompare(findChild(page, "mapArea"), "visible", true)
        tryVerify(function() { return page.activeFocus }, 2000)
        harness.clearMoves()
    }

    function cleanup() {
        page.keysHeld = ({})
        page.updateMoveDirection()
    }

    function banner() { return findChild(page, "linkBanner") }
    function textOf(name) { return findChild(page, name).text }
    // The banner lays its buttons out after it appears; a click before that
    // would land where the button is not yet.
    function press(root, name) {
        const button = findChild(root, name)
        tryVerify(function() { return button.visible && button.width > 0 })
        waitForRendering(button)
        mouseClick(button)
    }

    function test_lostLinkShowsTheBannerAndHeals() {
        compare(banner().visible, false)
        compare(textOf("linkText"), "Connected")

        harness.setReconnectDelaysMs(3000, 3000)
        harness.closeGameLink()
        tryCompare(banner(), "visible", true)
        verify(/^Connection lost — reconnecting in [1-4] s…$/.test(textOf("bannerTitle")),
               textOf("bannerTitle"))
        compare(textOf("linkText"), "Reconnecting")
        compare(findChild(page, "reconnectNowButton").visible, true)
        compare(findChild(page, "backToLoginButton").visible, true)

        // A held key sends nothing into the dead link.
        keyPress(Qt.Key_D)
        compare(findChild(page, "moveRepeatTimer").enabled, false)
        compare(findChild(page, "moveRepeatTimer").running, false)

        press(page, "reconnectNowButton")
        verify(harness.waitForGameLogin())
        harness.sendCharacter({ id: 7, name: "Ann", className: "knight", x: 10, y: 10 })
        tryCompare(banner(), "visible", false)
        compare(textOf("linkText"), "Connected")
        // The same page goes on, and the held key walks again.
        compare(findChild(page, "moveRepeatTimer").enabled, true)
        tryVerify(function() { return harness.moves().length > 0 }, 2000)
        keyRelease(Qt.Key_D)
    }

    function test_refusedReturnAndBackToLogin() {
        const stack = createTemporaryObject(stackComponent, testCase)
        stack.push(filler)
        stack.push(filler)
        const pushed = stack.push(pageComponent, { "stackView": stack })
        tryCompare(stack, "busy", false)

        harness.setReconnectDelaysMs(50, 100)
        harness.closeGameLink()
        verify(harness.waitForGameLogin())
        harness.sendGameError("Invalid token")
        const shown = findChild(pushed, "linkBanner")
        tryCompare(findChild(pushed, "linkText"), "text", "Offline")
        compare(shown.visible, true)
        compare(findChild(pushed, "bannerTitle").text, "Connection lost")
        compare(findChild(pushed, "bannerMessage").text,
                "The server did not let you back in: Invalid token")

        press(pushed, "backToLoginButton")
        tryCompare(stack, "depth", 1)
        compare(client.linkState, GameLink.Idle)
    }

    function test_serverErrorIsShownAsPlainTextAndDismissed() {
        const markup = "<b>Watch out</b> <img src='http://example.org/x.png'>"
        harness.sendGameError(markup)
        tryCompare(banner(), "visible", true)
        const message = findChild(page, "bannerMessage")
        compare(message.text, markup)
        compare(message.textFormat, Text.PlainText)
        compare(findChild(page, "dismissButton").visible, true)
        compare(findChild(page, "reconnectNowButton").visible, false)
        compare(findChild(page, "moveRepeatTimer").enabled, false)

        press(page, "dismissButton")
        compare(banner().visible, false)
        compare(findChild(page, "moveRepeatTimer").enabled, true)
    }

    function test_roundTripInTheToolBar() {
        keyPress(Qt.Key_D)
        tryVerify(function() { return harness.moves().length === 1 }, 2000)
        keyRelease(Qt.Key_D)
        wait(60)
        harness.sendPosition(11, 10, 220)
        tryVerify(function() { return /^Connected · \d+ ms$/.test(textOf("linkText")) }, 2000)
        verify(client.roundTripMs >= 60, client.roundTripMs)
    }

    function test_serverClosingWithItsReasonStaysOffline() {
        harness.freezeSessionClock()
        const reason = "This character has entered the world from another connection"
        harness.sendGameError(reason)
        harness.closeGameLink()
        tryCompare(findChild(page, "linkText"), "text", "Offline")
        compare(banner().visible, true)
        compare(textOf("bannerMessage"), reason)
        compare(findChild(page, "bannerMessage").textFormat, Text.PlainText)
        compare(findChild(page, "reconnectNowButton").visible, true)
        compare(findChild(page, "backToLoginButton").visible, true)
        // A minute later nothing has knocked again.
        harness.advanceSessionClock(60000)
        compare(client.linkState, GameLink.Offline)
        compare(textOf("linkText"), "Offline")

        press(page, "reconnectNowButton")
        verify(harness.waitForGameLogin())
        harness.sendCharacter({ id: 7, name: "Ann", className: "knight", x: 10, y: 10 })
        tryCompare(banner(), "visible", false)
    }

    function test_unansweredStepTurnsTheLampAmber() {
        harness.freezeSessionClock()
        const lamp = findChild(page, "linkLamp")
        // A copy: a colour read from a property follows the property.
        const answeredColor = lamp.color.toString()
        keyPress(Qt.Key_D)
        tryVerify(function() { return harness.moves().length >= 1 }, 2000)
        keyRelease(Qt.Key_D)

        harness.advanceSessionClock(1000)
        compare(textOf("linkText"), "Connected")
        harness.advanceSessionClock(4000)
        compare(textOf("linkText"), "Server not answering")
        verify(!Qt.colorEqual(lamp.color, answeredColor))
        // The page stays: no banner, the link is kept.
        compare(banner().visible, false)

        harness.sendPosition(11, 10, 220)
        tryVerify(function() { return /^Connected · \d+ ms$/.test(textOf("linkText")) }, 2000)
        verify(Qt.colorEqual(lamp.color, answeredColor))
    }

    function test_disconnectClosesTheLink() {
        const stack = createTemporaryObject(stackComponent, testCase)
        stack.push(filler)
        stack.push(filler)
        const pushed = stack.push(pageComponent, { "stackView": stack })
        tryCompare(stack, "busy", false)
        compare(harness.openGameConnections(), 1)
        mouseClick(findChild(pushed, "disconnectButton"))
        tryCompare(stack, "depth", 1)
        tryVerify(function() { return harness.openGameConnections() === 0 }, 5000)
    }
}
