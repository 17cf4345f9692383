import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavra.Client

// The game page's tool bar: the way out, the title, and the link at a glance;
// while a recording plays, where it is and how it plays instead.
ToolBar {
    id: toolBar

    property string characterName: ""
    property bool hasCharacter: false
    property int linkState: GameLink.Idle
    property int roundTripMs: -1
    property bool serverNotAnswering: false
    property ReplayPlayer replay: null
    readonly property bool replaying: replay !== null && replay.active

    signal leaveRequested()

    // Minutes and seconds, as a player's clock shows them.
    function clockText(ms) {
        const seconds = Math.floor(Math.max(0, ms) / 1000)
        const rest = seconds % 60
        return Math.floor(seconds / 60) + ":" + (rest < 10 ? "0" : "") + rest
    }

    component BarButton: ToolButton {
        id: barButton
        focusPolicy: Qt.NoFocus
        contentItem: Text {
            text: barButton.text
            font: barButton.font
            color: barButton.enabled ? Theme.foreground : Theme.muted
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        // As tall as the Disconnect button it replaces, so the map keeps its size.
        background: Rectangle {
            implicitWidth: 32
            implicitHeight: 40
            color: barButton.pressed ? Theme.border : "transparent"
            border.color: barButton.enabled ? Theme.border : "transparent"
            radius: 2
        }
    }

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
            visible: !toolBar.replaying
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
            text: toolBar.replaying
                  ? (toolBar.characterName !== "" ? qsTr("%1 — Replay").arg(toolBar.characterName)
                                          : qsTr("Replay"))
                  : (toolBar.hasCharacter ? qsTr("%1 — In game").arg(toolBar.characterName)
                                          : qsTr("In game"))
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontTitle
            color: Theme.foreground
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.leftMargin: toolBar.replaying ? 8 : 0
        }

        Label {
            objectName: "replayTime"
            visible: toolBar.replaying
            text: toolBar.replaying ? toolBar.clockText(toolBar.replay.positionMs) + " / "
                                      + toolBar.clockText(toolBar.replay.durationMs)
                                    : ""
            font.pixelSize: Theme.fontSmall
            color: Theme.foreground
        }

        BarButton {
            objectName: "replayPauseButton"
            visible: toolBar.replaying
            text: toolBar.replaying && toolBar.replay.playing ? qsTr("Pause") : qsTr("Play")
            enabled: toolBar.replaying && toolBar.replay.errorString === ""
            onClicked: toolBar.replay.togglePause()
        }

        BarButton {
            objectName: "replaySlowerButton"
            visible: toolBar.replaying
            text: "−"
            enabled: toolBar.replaying && toolBar.replay.speed > 0.5
            onClicked: toolBar.replay.slower()
        }

        Label {
            objectName: "replaySpeed"
            visible: toolBar.replaying
            text: toolBar.replaying ? qsTr("%1×").arg(toolBar.replay.speed) : ""
            font.pixelSize: Theme.fontSmall
            color: Theme.foreground
            horizontalAlignment: Text.AlignHCenter
            Layout.preferredWidth: 32
        }

        BarButton {
            objectName: "replayFasterButton"
            visible: toolBar.replaying
            text: "+"
            enabled: toolBar.replaying && toolBar.replay.speed < 8
            onClicked: toolBar.replay.faster()
        }

        BarButton {
            objectName: "replayRestartButton"
            visible: toolBar.replaying
            text: qsTr("Restart")
            Layout.rightMargin: 8
            onClicked: toolBar.replay.restart()
        }

        LinkStatus {
            objectName: "linkStatus"
            visible: !toolBar.replaying
            linkState: toolBar.linkState
            roundTripMs: toolBar.roundTripMs
            notAnswering: toolBar.serverNotAnswering
            Layout.rightMargin: 8
        }
    }
}
