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
        chatInput.forceActiveFocus()
    }

    function sendLine() {
        const text = chatInput.text.trim()
        if (text !== "") {
            App.client.sendChat(currentChannel(), text)
            chatInput.text = ""
        }
        done()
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

            delegate: Item {
                id: chatRow
                required property string channel
                required property string senderName
                required property string text
                width: chatMessageList.width
                height: 20

                Label {
                    objectName: "chatLine"
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 4
                    font.pixelSize: Theme.fontTiny
                    color: Theme.chatText
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: (chatRow.channel ? "[" + chatRow.channel + "] " : "")
                          + chatRow.senderName + ": " + chatRow.text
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
                    font.pixelSize: Theme.fontSmall
                    color: Theme.foreground
                    placeholderText: chatPanel.entryMode ? qsTr("Type a message...")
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
}
