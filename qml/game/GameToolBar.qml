import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavra.Client

// The game page's tool bar: the way out, the title, and the link at a glance.
ToolBar {
    id: toolBar

    property string characterName: ""
    property bool hasCharacter: false
    property int linkState: GameLink.Idle
    property int roundTripMs: -1
    property bool serverNotAnswering: false

    signal leaveRequested()

    background: Rectangle {
        color: Theme.parchment
        border.color: Theme.border
        border.width: 1
    }

    RowLayout {
        anchors.fill: parent

        ToolButton {
            id: disconnectButton
            objectName: "disconnectButton"
            text: qsTr("← Disconnect")
            focusPolicy: Qt.NoFocus
            contentItem: Text {
                text: disconnectButton.text
                font: disconnectButton.font
                color: Theme.foreground
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: toolBar.leaveRequested()
        }

        Label {
            objectName: "titleLabel"
            text: toolBar.hasCharacter ? qsTr("%1 — In game").arg(toolBar.characterName)
                                       : qsTr("In game")
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontTitle
            color: Theme.foreground
            elide: Text.ElideRight
            Layout.fillWidth: true
        }

        LinkStatus {
            objectName: "linkStatus"
            linkState: toolBar.linkState
            roundTripMs: toolBar.roundTripMs
            notAnswering: toolBar.serverNotAnswering
            Layout.rightMargin: 8
        }
    }
}
