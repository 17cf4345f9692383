pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavra.Client
import "components"

Page {
    id: characterListPage

    signal back()
    signal gameConnected()

    property StackView stackView: null
    property string connectedPageUrl: ""

    readonly property color colorBackground: Theme.background
    readonly property color colorParchment: Theme.parchment
    readonly property color colorForeground: Theme.foreground
    readonly property color colorGold: Theme.gold
    readonly property color colorGoldDim: Theme.goldDim
    readonly property color colorBorder: Theme.border

    background: Rectangle { color: characterListPage.colorBackground }

    function goBack() {
        // Going back while a character is entering calls it off: it must not
        // stand in the world with no page to show it.
        if (App.client.connectingToGame)
            App.client.disconnectFromGame()
        if (stackView)
            stackView.pop()
        else
            back()
    }

    // The list takes the keyboard, so a character can be picked with the
    // arrows and Return.
    function focusList() {
        listView.forceActiveFocus()
    }

    // At the end of the slide-in the list takes the keys back only from
    // outside the page: a field the player has moved to meanwhile keeps them
    // (a port typed while the page came in must not be lost).
    function focusListUnlessMoved() {
        const focused = Window.activeFocusItem
        for (let item = focused ? focused.parent : null; item; item = item.parent) {
            if (item === characterListPage)
                return
        }
        focusList()
    }

    Component.onCompleted: focusList()
    StackView.onActivated: focusListUnlessMoved()
    Keys.onEscapePressed: goBack()

    Connections {
        target: App.client
        function onGameConnected() {
            // Only the page in sight opens the game: one left behind has no say.
            if (characterListPage.stackView
                    && characterListPage.stackView.currentItem !== characterListPage)
                return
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
                onClicked: characterListPage.goBack()
            }

            Label {
                text: qsTr("Select character")
                font.pixelSize: Theme.fontTitle
                color: characterListPage.colorForeground
                Layout.fillWidth: true
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            objectName: "gameServerRow"
            visible: App.client.developmentMode
            Layout.fillWidth: true
            spacing: 8

            Label {
                text: qsTr("Game server:")
                color: characterListPage.colorForeground
                font.pixelSize: Theme.fontBody
            }

            FormField {
                id: hostField
                objectName: "hostField"
                placeholderText: qsTr("Host")
                text: App.client.gameHost
                Layout.fillWidth: true
                onEditingFinished: App.client.gameHost = text.trim()
            }

            FormField {
                id: portField
                objectName: "portField"
                placeholderText: qsTr("Port")
                text: App.client.gamePort.toString()
                Layout.preferredWidth: 90
                validator: IntValidator { bottom: 1; top: 65535 }
                onEditingFinished: {
                    const port = parseInt(text, 10)
                    App.client.gamePort = port ? port : 4112
                }
            }
        }

        Label {
            id: gameErrorLabel
            objectName: "gameErrorLabel"
            text: App.client.gameError
            textFormat: Text.PlainText
            color: Theme.error
            visible: text !== ""
            // A few lines at most, so the list stays in the window.
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            Layout.fillWidth: true
            font.pixelSize: Theme.fontDetail
        }

        Label {
            objectName: "charactersHeading"
            text: qsTr("Characters")
            font.pixelSize: Theme.fontButton
            font.weight: Font.Medium
            color: characterListPage.colorGold
            Layout.topMargin: 4
        }

        Label {
            objectName: "emptyNote"
            text: qsTr("No characters. Create one on the website.")
            color: characterListPage.colorGoldDim
            Layout.alignment: Qt.AlignHCenter
            font.pixelSize: Theme.fontBody
            visible: App.client.characters.count === 0
        }

        ScrollView {
            objectName: "characterScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AsNeeded
            visible: App.client.characters.count > 0

            ListView {
                id: listView
                objectName: "listView"
                model: App.client.characters
                spacing: 8
                focus: true
                keyNavigationEnabled: true

                // Return enters the game with the selected character, as a click does.
                function enterSelected() {
                    const row = currentItem as ItemDelegate
                    if (row && row.enabled)
                        row.clicked()
                }
                Keys.onReturnPressed: enterSelected()
                Keys.onEnterPressed: enterSelected()

                delegate: ItemDelegate {
                    id: row
                    required property int index
                    required property int characterId
                    required property string name
                    required property string worldDisplay

                    width: listView.width - (listView.ScrollBar.vertical
                                             ? listView.ScrollBar.vertical.width : 0)
                    height: 56
                    enabled: !App.client.connectingToGame

                    background: Rectangle {
                        radius: 4
                        // The keyboard's choice stands out while the list has the keys.
                        border.color: row.ListView.isCurrentItem && listView.activeFocus
                                      ? characterListPage.colorGold : characterListPage.colorBorder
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
                            font.pixelSize: Theme.fontRow
                            color: characterListPage.colorForeground
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            text: row.worldDisplay
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.fontDetail
                            color: characterListPage.colorGoldDim
                        }
                    }
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 12
                    bottomPadding: 12

                    onClicked: {
                        listView.currentIndex = row.index
                        App.client.selectCharacter(row.characterId)
                    }
                }
            }
        }

        // Keeps the note and the status at the top and bottom when the list is hidden.
        Item {
            Layout.fillHeight: true
            visible: App.client.characters.count === 0
        }

        BusyMark {
            objectName: "connectBusy"
            running: App.client.connectingToGame
            Layout.alignment: Qt.AlignHCenter
        }

        Label {
            objectName: "progressLabel"
            text: App.client.connectingToGame ? qsTr("Connecting to game server…") : ""
            color: characterListPage.colorGoldDim
            Layout.alignment: Qt.AlignHCenter
            font.pixelSize: Theme.fontDetail
        }
    }
}
