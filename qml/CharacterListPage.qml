import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Page {
    id: characterListPage

    signal back()
    signal gameConnected()

    property var stackView: null
    property string connectedPageUrl: ""

    readonly property color colorBackground: "#1a1510"
    readonly property color colorParchment: "#2d2520"
    readonly property color colorForeground: "#e8dcc8"
    readonly property color colorGold: "#c9a227"
    readonly property color colorGoldDim: "#8b7355"
    readonly property color colorBorder: "#4a3f35"

    background: Rectangle { color: characterListPage.colorBackground }

    Connections {
        target: client
        function onGameConnected() {
            if (characterListPage.stackView && characterListPage.connectedPageUrl !== "")
                characterListPage.stackView.push(characterListPage.connectedPageUrl,
                                                 { "stackView": characterListPage.stackView })
            else
                characterListPage.gameConnected()
        }
    }

    header: ToolBar {
        background: Rectangle {
            color: characterListPage.colorParchment
            border.color: characterListPage.colorBorder
            border.width: 1
        }

        RowLayout {
            anchors.fill: parent

            ToolButton {
                id: backButton
                objectName: "backButton"
                text: qsTr("← Back")
                contentItem: Text {
                    text: backButton.text
                    font: backButton.font
                    color: characterListPage.colorForeground
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: {
                    if (characterListPage.stackView)
                        characterListPage.stackView.pop()
                    else
                        characterListPage.back()
                }
            }

            Label {
                text: qsTr("Select character")
                font.pixelSize: 18
                color: characterListPage.colorForeground
                Layout.fillWidth: true
            }
        }
    }

    component ServerField: TextField {
        Layout.preferredHeight: 44
        leftPadding: 12
        rightPadding: 12
        topPadding: 10
        bottomPadding: 10
        font.pixelSize: 14
        color: characterListPage.colorForeground
        placeholderTextColor: characterListPage.colorGoldDim
        background: Rectangle {
            implicitHeight: 44
            color: characterListPage.colorParchment
            border.color: characterListPage.colorBorder
            border.width: 1
            radius: 4
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            objectName: "gameServerRow"
            visible: client.developmentMode
            Layout.fillWidth: true
            spacing: 8

            Label {
                text: qsTr("Game server:")
                color: characterListPage.colorForeground
                font.pixelSize: 14
            }

            ServerField {
                id: hostField
                objectName: "hostField"
                placeholderText: qsTr("Host")
                text: client.gameHost
                Layout.fillWidth: true
                onEditingFinished: client.gameHost = text.trim()
            }

            ServerField {
                id: portField
                objectName: "portField"
                placeholderText: qsTr("Port")
                text: client.gamePort.toString()
                Layout.preferredWidth: 90
                validator: IntValidator { bottom: 1; top: 65535 }
                onEditingFinished: {
                    const port = parseInt(text, 10)
                    client.gamePort = port ? port : 4112
                }
            }
        }

        Label {
            id: gameErrorLabel
            objectName: "gameErrorLabel"
            text: client.gameError
            textFormat: Text.PlainText
            color: "#c95a4a"
            visible: text !== ""
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            font.pixelSize: 13
        }

        Label {
            objectName: "charactersHeading"
            text: qsTr("Characters")
            font.pixelSize: 15
            font.weight: Font.Medium
            color: characterListPage.colorGold
            Layout.topMargin: 4
        }

        Label {
            objectName: "emptyNote"
            text: qsTr("No characters. Create one on the website.")
            color: characterListPage.colorGoldDim
            Layout.alignment: Qt.AlignHCenter
            font.pixelSize: 14
            visible: client.characters.count === 0
        }

        ScrollView {
            objectName: "characterScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AsNeeded
            visible: client.characters.count > 0

            ListView {
                id: listView
                objectName: "listView"
                model: client.characters
                spacing: 8

                delegate: ItemDelegate {
                    id: row
                    required property int characterId
                    required property string name
                    required property string worldDisplay

                    width: listView.width - (listView.ScrollBar.vertical
                                             ? listView.ScrollBar.vertical.width : 0)
                    height: 56
                    enabled: !client.connectingToGame

                    background: Rectangle {
                        radius: 4
                        border.color: characterListPage.colorBorder
                        border.width: 1
                        color: row.pressed ? Qt.darker(characterListPage.colorParchment, 1.1)
                             : row.hovered ? Qt.lighter(characterListPage.colorParchment, 1.05)
                             : characterListPage.colorParchment
                    }

                    contentItem: RowLayout {
                        spacing: 12
                        Label {
                            text: row.name
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            color: characterListPage.colorForeground
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            text: row.worldDisplay
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: characterListPage.colorGoldDim
                        }
                    }
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 12
                    bottomPadding: 12

                    onClicked: client.selectCharacter(row.characterId)
                }
            }
        }

        // Keeps the note and the status at the top and bottom when the list is hidden.
        Item {
            Layout.fillHeight: true
            visible: client.characters.count === 0
        }

        BusyIndicator {
            objectName: "connectBusy"
            running: client.connectingToGame
            Layout.alignment: Qt.AlignHCenter
        }

        Label {
            objectName: "progressLabel"
            text: client.connectingToGame ? qsTr("Connecting to game server…") : ""
            color: characterListPage.colorGoldDim
            Layout.alignment: Qt.AlignHCenter
            font.pixelSize: 13
        }
    }
}
