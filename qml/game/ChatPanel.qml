pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavra.Client

// The chat: channel tabs, the lines, and the input row. The game page owns
// the keyboard; the field only takes it in entry mode, which the page
// switches on (Return) and is told about when it ends.
Rectangle {
    id: chatPanel

    // True while the player is typing a line.
    property bool entryMode: false
    // Off while a recording plays: lines go nowhere.
    property bool sendingEnabled: true
    readonly property bool typing: chatInput.activeFocus

    // The field lost the keyboard.
    signal entryLeft()
    // A line was sent, or Escape pressed: the game takes the keyboard back.
    signal done()

    function currentChannel() {
        if (chatTabBar.currentIndex === 0)
            return "local"
        if (chatTabBar.currentIndex === 1)
            return "global"
        return "server"
    }

    function beginEntry() {
        if (sendingEnabled)
            chatInput.forceActiveFocus()
    }

    function sendLine() {
        if (!sendingEnabled)
            return
        const text = chatInput.text.trim()
        if (text !== "") {
            App.client.sendChat(currentChannel(), text)
            remember(text)
            chatInput.text = ""
        }
        done()
    }

    // The lines sent from this page, oldest first, for Up and Down in the
    // field; a shell's history, kept only in memory.
    property var sentLines: []
    readonly property int historyLimit: 100
    // The line of sentLines in the field, or -1 while not recalling.
    property int recallIndex: -1
    // What was typed before the first Up; Down past the newest brings it back.
    property string draft: ""

    function remember(text) {
        if (sentLines.length === 0 || sentLines[sentLines.length - 1] !== text)
            sentLines = sentLines.concat([text]).slice(-historyLimit)
        recallIndex = -1
        draft = ""
    }

    function recallOlder() {
        if (recallIndex === -1) {
            if (sentLines.length === 0)
                return
            draft = chatInput.text
            recallIndex = sentLines.length - 1
        } else if (recallIndex > 0) {
            recallIndex -= 1
        } else {
            return
        }
        chatInput.text = sentLines[recallIndex]
    }

    function recallNewer() {
        if (recallIndex === -1)
            return
        recallIndex += 1
        if (recallIndex >= sentLines.length) {
            recallIndex = -1
            chatInput.text = draft
        } else {
            chatInput.text = sentLines[recallIndex]
        }
    }

    // One tool tip for the list: the whole of a hovered line that the row
    // cuts off.
    function showWholeLine(row, line, show) {
        if (show) {
            lineTip.parent = row
            lineTip.wholeLine = line
            lineTip.open()
        } else if (lineTip.parent === row) {
            lineTip.close()
            lineTip.parent = chatPanel
        }
    }

    color: Theme.panel
    border.color: Theme.border
    border.width: 1

    component ChatTab: TabButton {
        id: tab
        font.pixelSize: Theme.fontSmall
        focusPolicy: Qt.NoFocus
        contentItem: Text {
            text: tab.text
            font: tab.font
            color: Theme.foreground
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: Theme.border
            visible: tab.checked
        }
    }

    Column {
        anchors.fill: parent
        anchors.margins: 6
        spacing: 4

        TabBar {
            id: chatTabBar
            objectName: "chatTabBar"
            width: parent.width - 12
            height: 28
            background: Rectangle {
                color: Theme.parchment
                border.color: Theme.border
            }

            ChatTab { text: qsTr("Local") }
            ChatTab { text: qsTr("Global") }
            ChatTab { text: qsTr("Server") }
        }

        ListView {
            id: chatMessageList
            objectName: "chatMessageList"
            width: parent.width - 12
            // Leaves room for the margins, the spacing and the input row,
            // so the input line is never cut off at the window's edge.
            height: chatPanel.height - chatTabBar.height - 46
            clip: true
            model: App.client.chatMessages
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { }

            // Follows new lines while the player is at the end; once they
            // scroll up it stays put until they come back to the end.
            property bool followEnd: true
            property bool autoScrolling: false

            function scrollToEnd() {
                autoScrolling = true
                positionViewAtEnd()
                autoScrolling = false
                followEnd = true
            }

            onContentYChanged: if (!autoScrolling) followEnd = atYEnd
            // Qt 6.4 tooling types Qt.callLater as a plain property.
            onCountChanged: if (followEnd) Qt.callLater(scrollToEnd) // qmllint disable type
            onHeightChanged: if (followEnd) Qt.callLater(scrollToEnd) // qmllint disable type

            // At the history's bound each new line pushes out the oldest and
            // the count stays as it was, so insertions are what is followed.
            Connections {
                target: App.client.chatMessages
                function onRowsInserted() {
                    if (chatMessageList.followEnd)
                        Qt.callLater(chatMessageList.scrollToEnd) // qmllint disable type
                }
            }

            delegate: Item {
                id: chatRow
                required property int index
                required property string channel
                required property string senderName
                required property string text
                required property string delivery
                readonly property bool failed: delivery === "failed"
                // The request went out but its answer was cut off.
                readonly property bool unsure: delivery === "unknown"
                readonly property bool retryable: failed || unsure
                readonly property string line: (channel ? "[" + channel + "] " : "")
                                               + senderName + ": " + text
                readonly property bool showsWholeLine: rowHover.hovered && chatLine.truncated
                objectName: "chatRow"
                width: chatMessageList.width
                height: 20

                onShowsWholeLineChanged: chatPanel.showWholeLine(chatRow, chatRow.line,
                                                                 chatRow.showsWholeLine)
                Component.onDestruction: chatPanel.showWholeLine(chatRow, "", false)

                HoverHandler { id: rowHover }

                Label {
                    id: chatLine
                    objectName: "chatLine"
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 4 - (retryMark.visible ? retryMark.width + 6 : 0)
                    // A line the backend did not take is dimmed until sent;
                    // one it may have taken, less so.
                    opacity: chatRow.failed ? 0.5 : chatRow.unsure ? 0.75 : 1
                    font.pixelSize: Theme.fontTiny
                    color: Theme.chatText
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: chatRow.line
                }

                Rectangle {
                    id: retryMark
                    objectName: "chatRetry"
                    visible: chatRow.retryable
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    width: retryLabel.implicitWidth + 10
                    height: 16
                    radius: 2
                    color: retryArea.pressed ? Theme.border : Theme.handle
                    border.color: Theme.border

                    Label {
                        id: retryLabel
                        objectName: "chatRetryLabel"
                        anchors.centerIn: parent
                        font.pixelSize: Theme.fontTiny
                        color: Theme.chatText
                        textFormat: Text.PlainText
                        text: chatRow.unsure ? qsTr("maybe not sent — retry?")
                                             : qsTr("not sent — retry")
                    }
                }

                // A click anywhere on a failed or unsure line sends it
                // again; it never takes the keyboard from the game.
                MouseArea {
                    id: retryArea
                    objectName: "chatRetryArea"
                    anchors.fill: parent
                    enabled: chatRow.retryable
                    cursorShape: Qt.PointingHandCursor
                    onClicked: App.client.retryChat(chatRow.index)
                }
            }
        }

        RowLayout {
            width: parent.width - 12
            height: 26
            spacing: 6

            Item {
                z: 1
                Layout.preferredHeight: 24
                Layout.preferredWidth: parent.width - sendChatButton.width - 6

                TextField {
                    id: chatInput
                    objectName: "chatInput"
                    anchors.fill: parent
                    enabled: chatPanel.sendingEnabled
                    font.pixelSize: Theme.fontSmall
                    color: Theme.foreground
                    placeholderText: !chatPanel.sendingEnabled ? qsTr("Chat is off in a replay")
                                     : chatPanel.entryMode ? qsTr("Type a message...")
                                                           : qsTr("Press Enter to chat")
                    placeholderTextColor: Theme.muted
                    topPadding: 2
                    bottomPadding: 2
                    background: Rectangle {
                        color: Theme.parchment
                        border.color: Theme.border
                        border.width: 1
                        radius: 2
                    }
                    onAccepted: chatPanel.sendLine()
                    Keys.onUpPressed: chatPanel.recallOlder()
                    Keys.onDownPressed: chatPanel.recallNewer()
                    onActiveFocusChanged: if (!activeFocus) chatPanel.entryLeft()
                    Keys.onEscapePressed: chatPanel.done()
                }

                // Outside chat entry mode a click must not take the
                // keyboard from the game; Return opens the field.
                MouseArea {
                    objectName: "chatInputGuard"
                    anchors.fill: parent
                    acceptedButtons: chatPanel.entryMode ? Qt.NoButton : Qt.LeftButton
                }
            }

            Button {
                id: sendChatButton
                objectName: "sendChatButton"
                text: qsTr("Send")
                enabled: chatPanel.sendingEnabled
                opacity: enabled ? 1 : 0.5
                Layout.preferredWidth: 60
                Layout.preferredHeight: 24
                font.pixelSize: Theme.fontSmall
                focusPolicy: Qt.NoFocus
                contentItem: Text {
                    text: sendChatButton.text
                    font: sendChatButton.font
                    color: Theme.foreground
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    color: sendChatButton.pressed ? Theme.border : Theme.handle
                    border.color: Theme.border
                }
                onClicked: chatPanel.sendLine()
            }
        }
    }

    ToolTip {
        id: lineTip
        objectName: "chatLineTip"
        property string wholeLine: ""
        delay: 400
        // Wraps within a bounded width rather than running off the window.
        width: Math.min(implicitWidth, Math.max(160, Math.min(480, chatPanel.width - 24)))
        contentItem: Text {
            objectName: "chatLineTipText"
            text: lineTip.wholeLine
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontSmall
            color: Theme.foreground
        }
        background: Rectangle {
            color: Theme.parchment
            border.color: Theme.border
        }
    }
}
