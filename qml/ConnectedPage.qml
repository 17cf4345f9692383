import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Placeholder until the game view lands: shows who is connected and offers
// the way back to the login page. The map, movement and chat are not built yet.
Page {
    id: connectedPage
    focus: true

    signal back()

    property var stackView: null
    property var ch: client.gameCharacter

    background: Rectangle { color: "#1a1510" }

    header: ToolBar {
        background: Rectangle { color: "#2d2520"; border.color: "#4a3f35"; border.width: 1 }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                text: qsTr("← Disconnect")
                focusPolicy: Qt.NoFocus
                onClicked: {
                    if (connectedPage.stackView) {
                        connectedPage.stackView.pop()
                        connectedPage.stackView.pop()
                    } else {
                        connectedPage.back()
                    }
                }
            }
            Label {
                text: connectedPage.ch ? qsTr("%1 — In game").arg(connectedPage.ch.name) : qsTr("In game")
                textFormat: Text.PlainText
                font.pixelSize: 18
                color: "#e8dcc8"
                Layout.fillWidth: true
            }
        }
    }

    Label {
        anchors.centerIn: parent
        text: qsTr("The game view is not available in this build yet.")
        color: "#8b7355"
    }
}
