import QtQuick
import QtQuick.Controls
import QtTest

// The game page playing a recording: the tool bar says so and drives it, the
// page shows what the server sent, and the player's keys, clicks and chat go
// nowhere.
TestCase {
    id: testCase
    name: "Replay"
    width: 816
    height: 720
    visible: true
    when: windowShown

    property Component pageComponent: Qt.createComponent("qrc:/qml/ConnectedPage.qml")
    property var page: null

    function startPage(damaged) {
        verify(harness.reset())
        verify(harness.startReplay(damaged))
        page = createTemporaryObject(pageComponent, testCase, { width: 816, height: 720 })
        verify(page)
        tryVerify(function() { return page.activeFocus }, 2000)
    }

    function replay() { return harness.backend.replay }

    function test_toolBarShowsTheReplay() {
        startPage(false)
        const title = findChild(page, "titleLabel")
        compare(title.text, "Ann — Replay")
        verify(!findChild(page, "disconnectButton").visible)
        verify(!findChild(page, "linkStatus").visible)
        const time = findChild(page, "replayTime")
        verify(time.visible)
        compare(time.text, "0:00 / 0:02")
        compare(harness.backend.gameCharacter.x, 10)

        harness.advanceReplayClock(1000)
        compare(time.text, "0:01 / 0:02")
        compare(harness.backend.chatMessages.rowCount(), 1)

        // Space pauses and plays; plus and minus double and halve the speed.
        const pause = findChild(page, "replayPauseButton")
        compare(pause.text, "Pause")
        keyClick(Qt.Key_Space)
        verify(!replay().playing)
        compare(pause.text, "Play")
        harness.advanceReplayClock(5000)
        compare(replay().positionMs, 1000)
        keyClick(Qt.Key_Space)
        verify(replay().playing)

        const speed = findChild(page, "replaySpeed")
        keyClick(Qt.Key_Plus)
        compare(replay().speed, 2)
        compare(speed.text, "2×")
        keyClick(Qt.Key_Minus)
        keyClick(Qt.Key_Minus)
        compare(replay().speed, 0.5)
        compare(speed.text, "0.5×")
        verify(!findChild(page, "replaySlowerButton").enabled)
        mouseClick(findChild(page, "replayFasterButton"))
        compare(replay().speed, 1)

        // The step comes as the server answered it.
        harness.advanceReplayClock(1000)
        compare(harness.backend.gameCharacter.x, 11)
        verify(replay().finished)
        compare(time.text, "0:02 / 0:02")

        mouseClick(findChild(page, "replayRestartButton"))
        compare(harness.backend.gameCharacter.x, 10)
        compare(harness.backend.chatMessages.rowCount(), 0)
        compare(time.text, "0:00 / 0:02")
        verify(replay().playing)
    }

    function test_movesAndChatAreOff() {
        startPage(false)
        const chatInput = findChild(page, "chatInput")
        verify(!chatInput.enabled)
        verify(!findChild(page, "sendChatButton").enabled)
        const pacer = findChild(page, "moveRepeatTimer")
        verify(!pacer.enabled)

        // Keys that would step, a Return that would open the chat, a click
        // that would walk: none of them does anything.
        for (const key of [Qt.Key_D, Qt.Key_Right, Qt.Key_S, Qt.Key_Q]) {
            keyPress(key)
            keyRelease(key)
        }
        keyClick(Qt.Key_Return)
        verify(!chatInput.activeFocus)
        const map = findChild(page, "topRowMouseArea")
        mouseClick(map, map.width * 0.75, map.height / 2)
        const walker = findChild(page, "walker")
        verify(!walker.walking)
        compare(findChild(page, "predictor").inFlight, 0)
        compare(harness.backend.gameCharacter.x, 10)
        compare(harness.moves().length, 0)
        compare(harness.openGameConnections(), 0)
    }

    function test_damagedRecordingSaysSoAndKeepsWhatPlayed() {
        startPage(true)
        const banner = findChild(page, "replayErrorBanner")
        verify(!banner.visible)
        harness.advanceReplayClock(3000)
        verify(banner.visible)
        verify(findChild(page, "replayErrorText").text.indexOf("damaged") >= 0,
               findChild(page, "replayErrorText").text)
        compare(harness.backend.gameCharacter.x, 11)
        compare(harness.backend.mapChunk.originX, 0)
        compare(harness.backend.chatMessages.rowCount(), 1)
        verify(!findChild(page, "replayPauseButton").enabled)
    }
}
