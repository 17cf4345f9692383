pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavra.Client

// The game page's keys at a glance; F1 shows and hides it, a click or
// Escape closes it. It never takes the keyboard.
Rectangle {
    id: overlay

    signal closeRequested()

    readonly property var entries: [
        [qsTr("W E D C S Z A Q, arrows"), qsTr("Walk (eight directions)")],
        [qsTr("Click on the map"), qsTr("Walk there")],
        [qsTr("Return"), qsTr("Chat")],
        [qsTr("Escape"), qsTr("Leave the chat, stop walking, close this help")],
        [qsTr("Ctrl + wheel"), qsTr("Zoom in or out")],
        [qsTr("Ctrl + plus, Ctrl + minus"), qsTr("Zoom in, zoom out")],
        [qsTr("Ctrl + 0"), qsTr("Fit the map to the window")],
        [qsTr("F11"), qsTr("Full screen")],
        [qsTr("F1"), qsTr("Show or hide this help")]
    ]

    width: layout.implicitWidth + 40
    height: layout.implicitHeight + 32
    radius: 6
    color: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b, 0.94)
    border.color: Theme.gold
    border.width: 1

    MouseArea {
        anchors.fill: parent
        onClicked: overlay.closeRequested()
    }

    ColumnLayout {
        id: layout
        anchors.centerIn: parent
        spacing: 10

        Label {
            text: qsTr("Keys")
            font.pixelSize: Theme.fontTitle
            color: Theme.gold
            Layout.alignment: Qt.AlignHCenter
        }

        GridLayout {
            columns: 2
            columnSpacing: 20
            rowSpacing: 6

            Repeater {
                objectName: "helpRows"
                model: overlay.entries.length * 2
                Label {
                    required property int index
                    readonly property bool isKey: index % 2 === 0
                    text: overlay.entries[Math.floor(index / 2)][isKey ? 0 : 1]
                    font.pixelSize: Theme.fontDetail
                    font.weight: isKey ? Font.DemiBold : Font.Normal
                    color: isKey ? Theme.gold : Theme.foreground
                }
            }
        }
    }
}
