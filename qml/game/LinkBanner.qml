import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavra.Client

// Over the map whenever play cannot go on as normal: the link is lost and
// being made again, the server would not let the character back in, or the
// server sent an error. Movement waits while it shows.
Rectangle {
    id: banner

    // The link as the backend reports it.
    property int linkState: GameLink.Idle
    property int reconnectInSeconds: 0
    property string errorText: ""

    readonly property bool lost: linkState === GameLink.Reconnecting || linkState === GameLink.Offline
    readonly property bool shown: lost || (linkState === GameLink.Connected && errorText !== "")

    signal reconnectRequested()
    signal leaveRequested()
    signal dismissed()

    visible: shown
    color: Theme.banner
    border.color: linkState === GameLink.Reconnecting ? Theme.linkWaiting : Theme.linkDown
    border.width: 1
    radius: 3
    implicitHeight: column.implicitHeight + 20

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        Label {
            objectName: "bannerTitle"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontBody
            font.bold: true
            color: Theme.foreground
            text: {
                if (banner.linkState === GameLink.Reconnecting)
                    return banner.reconnectInSeconds > 0
                        ? qsTr("Connection lost — reconnecting in %1 s…").arg(banner.reconnectInSeconds)
                        : qsTr("Connection lost — reconnecting…")
                if (banner.linkState === GameLink.Offline)
                    return qsTr("Connection lost")
                return qsTr("The server says:")
            }
        }

        // The server's own words, as plain text: they come from outside.
        Label {
            objectName: "bannerMessage"
            Layout.fillWidth: true
            visible: text !== ""
            text: banner.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            font.pixelSize: Theme.fontSmall
            color: Theme.caption
        }

        RowLayout {
            spacing: 8
            Layout.alignment: Qt.AlignRight

            // The buttons never take the keyboard from the page.
            Button {
                objectName: "reconnectNowButton"
                visible: banner.lost
                text: qsTr("Reconnect now")
                focusPolicy: Qt.NoFocus
                onClicked: banner.reconnectRequested()
            }
            Button {
                objectName: "backToLoginButton"
                visible: banner.lost
                text: qsTr("Back to login")
                focusPolicy: Qt.NoFocus
                onClicked: banner.leaveRequested()
            }
            Button {
                objectName: "dismissButton"
                visible: !banner.lost
                text: qsTr("Dismiss")
                focusPolicy: Qt.NoFocus
                onClicked: banner.dismissed()
            }
        }
    }
}
