import QtQuick
import QtQuick.Controls
import QtTest

// The tool bar, the stat panel, the drag handle, the minimap and the chat
// panel of the game page, in a session with the loopback peers.
TestCase {
    id: testCase
    name: "GamePanels"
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

    SignalSpy {
        id: backSpy
        signalName: "back"
    }

    function chunkCells() {
        const result = []
        for (let i = 0; i < 22 * 17; ++i)
            result.push(i % 3 === 0 ? [2] : [1, 10])
        return result
    }

    function init() {
        verify(harness.reset())
        verify(harness.startSession({ id: 7, name: "Ann", className: "knight", x: 10, y: 10,
                                      hitpoints: 80, manapoints: 35, level: 3, experience: 1200,
                                      melee: 12, ranged: 9, magic: 4, capacity: 400 }))
        page = createTemporaryObject(pageComponent, testCase, { width: 816, height: 720 })
        verify(page)
        tryVerify(function() { return page.activeFocus }, 2000)
    }

    function chatLines() {
        const list = findChild(page, "chatMessageList")
        const lines = []
        for (let i = 0; i < list.count; ++i) {
            list.positionViewAtIndex(i, ListView.Contain)
            const row = list.itemAtIndex(i)
            lines.push(findChild(row, "chatLine").text)
        }
        return lines
    }

    function typeText(text) {
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    function test_titleAndStats() {
        harness.applyCharacter({ id: 7, name: "Ann", className: "knight", x: 10, y: 10,
                                 hitpoints: 80, manapoints: 35, level: 3, experience: 1200,
                                 melee: 12, ranged: 9, magic: 4, capacity: 400 })
        compare(findChild(page, "titleLabel").text, "Ann — In game")
        compare(findChild(page, "nameLabel").text, "Ann")
        compare(findChild(page, "classLabel").text, "knight")
        compare(findChild(page, "levelValue").text, "3")
        compare(findChild(page, "experienceValue").text, "1200")
        compare(findChild(findChild(page, "meleeRow"), "value").text, "12")
        compare(findChild(findChild(page, "rangedRow"), "value").text, "9")
        compare(findChild(findChild(page, "magicRow"), "value").text, "4")
        compare(findChild(findChild(page, "capacityRow"), "value").text, "400")
    }

    function test_statsFitTheSmallestWindow() {
        const small = createTemporaryObject(pageComponent, testCase, { width: 640, height: 528 })
        const bar = findChild(small, "statsBar")
        const last = findChild(small, "capacityRow")
        const bottom = last.mapToItem(bar, 0, last.height).y
        verify(bottom <= bar.height, "capacity row ends at " + bottom + " of " + bar.height)
        // In a roomy window the rows keep their full spacing.
        const roomy = findChild(page, "meleeRow")
        compare(roomy.parent.spacing, 14)
    }

    function test_statBars_data() {
        return [
            { tag: "empty", value: 0, ratio: 0 },
            { tag: "half", value: 50, ratio: 0.5 },
            { tag: "above full scale", value: 150, ratio: 1 },
            { tag: "negative", value: -5, ratio: 0 },
        ]
    }

    function test_statBars(data) {
        harness.applyCharacter({ id: 7, name: "Ann", className: "knight", x: 10, y: 10,
                                 hitpoints: data.value, manapoints: data.value })
        for (const name of ["hpBar", "mpBar"]) {
            const block = findChild(page, name)
            const bar = findChild(block, "bar")
            const fill = findChild(block, "fill")
            fuzzyCompare(fill.width, bar.width * data.ratio, 1e-6)
            compare(findChild(block, "value").text, String(data.value))
        }
    }

    function test_chatLineFormat_data() {
        return [
            { tag: "channel and sender", channel: "local", sender: "Bob", text: "hi",
              line: "[local] Bob: hi" },
            { tag: "no channel", channel: "", sender: "Bob", text: "yo", line: "Bob: yo" },
            { tag: "no sender", channel: "server", sender: "", text: "restart at noon",
              line: "[server] : restart at noon" },
            { tag: "markup stays text", channel: "global", sender: "<b>Eve</b>",
              text: "<img src=x>", line: "[global] <b>Eve</b>: <img src=x>" },
        ]
    }

    function test_chatLineFormat(data) {
        harness.appendChat(data.channel, data.sender, data.text)
        const list = findChild(page, "chatMessageList")
        const lines = chatLines()
        compare(lines[lines.length - 1], data.line)
        const row = list.itemAtIndex(list.count - 1)
        compare(findChild(row, "chatLine").textFormat, Text.PlainText)
    }

    function test_sendingOnReturnUsesTheSelectedTab() {
        const input = findChild(page, "chatInput")
        const tabs = findChild(page, "chatTabBar")
        const before = harness.chatSends().length
        tabs.currentIndex = 1
        compare(page.currentChatChannel(), "global")
        compare(input.placeholderText, "Press Enter to chat")
        keyClick(Qt.Key_Return)
        verify(input.activeFocus)
        compare(page.chatEntryMode, true)
        compare(input.placeholderText, "Type a message...")
        typeText("  hello  ")
        keyClick(Qt.Key_Return)
        compare(input.text, "")
        compare(page.chatEntryMode, false)
        tryVerify(function() { return harness.chatSends().length === before + 1 }, 5000)
        const sent = harness.chatSends()[before]
        compare(sent.channel, "global")
        compare(sent.text, "hello")
        compare(sent.character_id, 7)
        // The local echo is in the list at once.
        compare(chatLines().pop(), "[global] Ann: hello")
        // Focus goes back to the game shortly after.
        tryVerify(function() { return findChild(page, "topRow").activeFocus }, 2000)
    }

    function test_sendButtonAndEmptyLines() {
        const input = findChild(page, "chatInput")
        const before = harness.chatSends().length
        findChild(page, "chatTabBar").currentIndex = 2
        keyClick(Qt.Key_Return)
        verify(input.activeFocus)
        keyClick(Qt.Key_Return)
        compare(page.chatEntryMode, false, "an empty line only leaves the field")
        keyClick(Qt.Key_Return)
        typeText("   ")
        mouseClick(findChild(page, "sendChatButton"))
        compare(input.text, "   ", "a blank line sends nothing and stays")
        input.text = "news"
        mouseClick(findChild(page, "sendChatButton"))
        compare(input.text, "")
        tryVerify(function() { return harness.chatSends().length === before + 1 }, 5000)
        compare(harness.chatSends()[before].channel, "server")
        compare(harness.chatSends()[before].text, "news")
    }

    function test_escapeKeepsTheText() {
        const input = findChild(page, "chatInput")
        keyClick(Qt.Key_Return)
        typeText("draft")
        keyClick(Qt.Key_Escape)
        compare(page.chatEntryMode, false)
        compare(input.text, "draft")
        tryVerify(function() { return findChild(page, "topRow").activeFocus }, 2000)
        // Movement keys work again and do not type into the field.
        keyPress(Qt.Key_D)
        compare(page.moveDx, 1)
        keyRelease(Qt.Key_D)
        compare(input.text, "draft")
        keyClick(Qt.Key_Return)
        verify(input.activeFocus)
        compare(input.text, "draft")
        keyClick(Qt.Key_Escape)
        input.text = ""
    }

    function test_clickOnTheFieldOutsideEntryModeIsSwallowed() {
        const input = findChild(page, "chatInput")
        mouseClick(input)
        verify(!input.activeFocus)
        compare(page.chatEntryMode, false)
    }

    function test_dragHandleIsClamped() {
        const handle = findChild(page, "chatDragHandle")
        const area = findChild(page, "contentArea")
        compare(area.chatPanelHeight, 140)
        mousePress(handle, handle.width / 2, 4)
        mouseMove(handle, handle.width / 2, -60)
        compare(area.chatPanelHeight, 204)
        mouseMove(handle, handle.width / 2, -1000)
        compare(area.chatPanelHeight, 400)
        mouseRelease(handle, handle.width / 2, -1000)
        const top = findChild(page, "topRow")
        compare(top.height, area.height - 400 - 8)

        mousePress(handle, handle.width / 2, 4)
        mouseMove(handle, handle.width / 2, 1000)
        mouseRelease(handle, handle.width / 2, 1000)
        compare(area.chatPanelHeight, 80)
    }

    // Returns once every call deferred so far has run: a marker deferred
    // after them runs after them.
    function runDeferredCalls() {
        let done = false
        Qt.callLater(function() { done = true })
        tryVerify(function() { return done })
    }

    function test_chatListFollowsTheEndUntilScrolledUp() {
        const list = findChild(page, "chatMessageList")
        // Let the new page settle at the end of what is already there.
        runDeferredCalls()
        compare(list.count, 0)
        verify(list.atYEnd)
        // The list announces a new count only when it lays the rows out.
        let laidOut = 0
        list.countChanged.connect(function() { laidOut = list.count })
        for (let i = 0; i < 30; ++i)
            harness.appendChat("local", "Bob", "line " + i)
        // The list moves to the end once the appended rows are laid out.
        tryVerify(function() { return laidOut === 30 })
        runDeferredCalls()
        verify(list.atYEnd)
        verify(list.itemAtIndex(list.count - 1) !== null)

        // Scrolled up: new lines do not move the view.
        list.contentY = list.originY
        verify(!list.atYEnd)
        const held = list.contentY
        harness.appendChat("local", "Bob", "while reading")
        tryVerify(function() { return laidOut === 31 })
        runDeferredCalls()
        compare(list.contentY, held)
        verify(!list.atYEnd)

        // Back at the end: following again.
        list.positionViewAtEnd()
        verify(list.atYEnd)
        harness.appendChat("local", "Bob", "new at the end")
        tryVerify(function() { return laidOut === 32 })
        runDeferredCalls()
        verify(list.atYEnd)
        compare(chatLines().pop(), "[local] Bob: new at the end")
    }

    function test_serverChatLinesArrive() {
        const list = findChild(page, "chatMessageList")
        const before = list.count
        harness.sendChat("global", "Zed", "from the server", "2024-03-02T14:05:09Z")
        tryCompare(list, "count", before + 1)
        compare(chatLines().pop(), "[global] Zed: from the server")
    }

    function test_minimapShowsExploredCells() {
        const frame = findChild(page, "minimapFrame")
        const image = findChild(page, "minimapImage")
        const before = frame.refreshCounter
        harness.sendChunk(0, 3, 22, 17, chunkCells())
        tryVerify(function() { return frame.refreshCounter > before }, 3000)
        tryCompare(image, "status", Image.Ready)
        verify(image.sourceSize.width >= 64)
        compare(image.smooth, false)
        compare(frame.width, frame.height)
    }

    function test_disconnectWithAStackReturnsToTheBottom() {
        const stack = createTemporaryObject(stackComponent, testCase)
        stack.push(filler)
        stack.push(filler)
        const pushed = stack.push(pageComponent, { "stackView": stack })
        compare(stack.depth, 3)
        tryCompare(stack, "busy", false)
        mouseClick(findChild(pushed, "disconnectButton"))
        tryCompare(stack, "depth", 1)
    }

    function test_disconnectWithoutAStackEmitsBack() {
        backSpy.target = page
        backSpy.clear()
        mouseClick(findChild(page, "disconnectButton"))
        compare(backSpy.count, 1)
    }

    function rowWith(text) {
        const list = findChild(page, "chatMessageList")
        for (let i = list.count - 1; i >= 0; --i) {
            list.positionViewAtIndex(i, ListView.Contain)
            const row = list.itemAtIndex(i)
            if (row && row.text === text)
                return row
        }
        return null
    }

    function sendTyped(text) {
        keyClick(Qt.Key_Return)
        typeText(text)
        keyClick(Qt.Key_Return)
        tryVerify(function() { return findChild(page, "topRow").activeFocus }, 2000)
    }

    function test_failedLineIsMarkedAndSentAgainOnClick() {
        harness.setChatSendStatus(500)
        const before = harness.chatSends().length
        sendTyped("are you there")
        const row = rowWith("are you there")
        verify(row)
        const line = findChild(row, "chatLine")
        const mark = findChild(row, "chatRetry")
        tryCompare(row, "delivery", "failed", 5000)
        verify(mark.visible)
        verify(line.opacity < 1)
        // The line itself reads as before; the mark says what happened.
        compare(line.text, "[local] Ann: are you there")
        const markLabel = findChild(mark, "chatRetryLabel")
        compare(markLabel.text, "not sent — retry")
        compare(markLabel.textFormat, Text.PlainText)

        harness.setChatSendStatus(201)
        mouseClick(mark)
        tryCompare(row, "delivery", "sent", 5000)
        verify(!mark.visible)
        compare(line.opacity, 1)
        // The click left the keyboard with the game.
        verify(findChild(page, "topRow").activeFocus)
        const sends = harness.chatSends()
        compare(sends.length, before + 2)
        compare(JSON.stringify(sends[before + 1]), JSON.stringify(sends[before]))
        compare(chatLines().filter(function(l) { return l.indexOf("are you there") >= 0 }).length,
                1)
    }

    function test_unsureLineIsMarkedUntilTheServersCopyComes() {
        harness.cutChatSends(true)
        sendTyped("did it go")
        const row = rowWith("did it go")
        verify(row)
        const line = findChild(row, "chatLine")
        const mark = findChild(row, "chatRetry")
        tryCompare(row, "delivery", "unknown", 5000)
        verify(mark.visible)
        verify(line.opacity < 1)
        compare(findChild(mark, "chatRetryLabel").text, "maybe not sent — retry?")
        harness.cutChatSends(false)

        // The server's copy, stamped by a clock far from ours, settles it.
        harness.sendChat("local", "Ann", "did it go", "2001-01-01T00:00:00Z")
        tryCompare(row, "delivery", "sent", 5000)
        verify(!mark.visible)
        compare(line.opacity, 1)
        compare(chatLines().filter(function(l) { return l.indexOf("did it go") >= 0 }).length, 1)
    }

    function test_aCutLineShowsWholeOnHover() {
        const longText = "a line much longer than the chat panel is wide, ".repeat(8) + "<b>end</b>"
        harness.appendChat("global", "Cy", longText)
        harness.appendChat("global", "Cy", "short")
        tryVerify(function() { return harness.chatWaiting() === 0 })
        runDeferredCalls()
        const longRow = rowWith(longText)
        const shortRow = rowWith("short")
        verify(findChild(longRow, "chatLine").truncated)
        verify(!findChild(shortRow, "chatLine").truncated)
        const tip = findChild(page, "chatLineTip")
        verify(tip)

        mouseMove(shortRow, 10, 10)
        mouseMove(longRow, 40, 10)
        tryCompare(tip, "visible", true, 3000)
        const tipText = tip.contentItem
        compare(tipText.text, "[global] Cy: " + longText)
        compare(tipText.textFormat, Text.PlainText)
        compare(tipText.wrapMode, Text.Wrap)
        // Bounded in width, so the whole line wraps over several rows.
        verify(tip.width <= 480, "tip is " + tip.width + " wide")
        verify(tipText.lineCount > 1)

        // A line that fits shows no tip.
        mouseMove(shortRow, 10, 10)
        tryCompare(tip, "visible", false, 3000)
        wait(600)
        verify(!tip.visible)
    }

    function test_upAndDownRecallSentLines() {
        const input = findChild(page, "chatInput")
        sendTyped("first")
        sendTyped("second")
        keyClick(Qt.Key_Return)
        typeText("draft")
        keyClick(Qt.Key_Up)
        compare(input.text, "second")
        keyClick(Qt.Key_Up)
        compare(input.text, "first")
        keyClick(Qt.Key_Up)
        compare(input.text, "first", "the oldest line stays at the top")
        keyClick(Qt.Key_Down)
        compare(input.text, "second")
        keyClick(Qt.Key_Down)
        compare(input.text, "draft", "past the newest the typed text comes back")
        keyClick(Qt.Key_Down)
        compare(input.text, "draft")
        // The keys only recall: the character did not move.
        compare(page.moveDx, 0)
        compare(page.moveDy, 0)
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Return)
        tryVerify(function() { return harness.chatSends().length === 3 }, 5000)
        compare(harness.chatSends()[2].text, "second")
    }

    // The row at the top of the view, and how far it sits from the top.
    function topRow(list) {
        const row = list.itemAt(10, list.contentY + 1)
        return { text: row.text, offset: row.y - list.contentY }
    }

    function test_fullHistoryKeepsTheReaderInPlace() {
        const list = findChild(page, "chatMessageList")
        harness.fillChat(1000, "old")
        runDeferredCalls()
        tryCompare(list, "count", 1000)
        runDeferredCalls()
        verify(list.atYEnd)

        // At the end: new lines are followed although the count stays.
        harness.fillChat(5, "new")
        tryVerify(function() { return harness.chatWaiting() === 0 })
        runDeferredCalls()
        compare(list.count, 1000)
        verify(list.atYEnd)
        compare(findChild(list.itemAtIndex(999), "chatLine").text, "[local] Bob: new 4")

        // Reading further up: the oldest lines leave, the ones read stay put.
        list.positionViewAtIndex(500, ListView.Beginning)
        runDeferredCalls()
        const before = topRow(list)
        compare(before.text, "old 505")
        harness.fillChat(40, "more")
        tryVerify(function() { return harness.chatWaiting() === 0 })
        runDeferredCalls()
        compare(list.count, 1000)
        verify(!list.atYEnd)
        const after = topRow(list)
        compare(after.text, before.text)
        compare(after.offset, before.offset)
    }
}
