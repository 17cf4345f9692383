import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavra.Client

// The game link at a glance in the tool bar: its state, and while it is up,
// how long the last step took to be answered, or that a step waits in vain.
RowLayout {
    id: status

    property int linkState: GameLink.Idle
    property int roundTripMs: -1
    property bool notAnswering: false
    readonly property bool waitingForAnswer: linkState === GameLink.Connected && notAnswering

    spacing: 6

    Rectangle {
        objectName: "linkLamp"
        implicitWidth: 10
        implicitHeight: 10
        radius: 5
        color: status.waitingForAnswer ? Theme.linkWaiting
             : status.linkState === GameLink.Connected ? Theme.linkUp
             : status.linkState === GameLink.Offline ? Theme.linkDown
             : Theme.linkWaiting
    }

    Label {
        objectName: "linkText"
        font.pixelSize: Theme.fontSmall
        color: Theme.caption
        text: {
            switch (status.linkState) {
            case GameLink.Connected:
                if (status.notAnswering)
                    return qsTr("Server not answering")
                return status.roundTripMs >= 0 ? qsTr("Connected · %1 ms").arg(status.roundTripMs)
                                               : qsTr("Connected")
            case GameLink.Connecting: return qsTr("Connecting")
            case GameLink.Reconnecting: return qsTr("Reconnecting")
            case GameLink.Offline: return qsTr("Offline")
            default: return ""
            }
        }
    }
}
