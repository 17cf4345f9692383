import QtQuick
import QtQuick.Controls
import Tavra.Client

ApplicationWindow {
    id: root
    width: 640
    height: 560
    // 20 map tiles of 32 pixels across; 15 tiles plus the game tool bar down.
    minimumWidth: 640
    minimumHeight: 528
    visible: true
    title: qsTr("Tavra")
    color: Theme.background

    palette.window: Theme.background
    palette.windowText: Theme.foreground
    palette.base: Theme.parchment
    palette.text: Theme.foreground
    palette.button: Theme.gold
    palette.buttonText: Theme.background
    palette.mid: Theme.border
    palette.light: Theme.border
    palette.dark: Theme.background

    // What F11 returns to from full screen.
    property int shownBeforeFullScreen: Window.Windowed

    function toggleFullScreen() {
        if (visibility === Window.FullScreen) {
            visibility = shownBeforeFullScreen
        } else {
            shownBeforeFullScreen = visibility === Window.Maximized ? Window.Maximized
                                                                    : Window.Windowed
            visibility = Window.FullScreen
        }
    }

    Shortcut {
        objectName: "fullScreenShortcut"
        sequence: "F11"
        context: Qt.ApplicationShortcut
        onActivated: root.toggleFullScreen()
    }

    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        // An inline item rather than a Component keeps the window working
        // where the QtQml module is not deployed.
        initialItem: loginPage
        // A recording opens straight on the game page: no login, no server.
        Component.onCompleted: {
            if (App.client.replay.active)
                stack.push("qrc:/qml/ConnectedPage.qml", { "stackView": stack }, StackView.Immediate)
        }
    }

    LoginPage {
        id: loginPage
        objectName: "loginPage"
        onLoginSucceeded: stack.push("qrc:/qml/CharacterListPage.qml", {
            "stackView": stack,
            "connectedPageUrl": "qrc:/qml/ConnectedPage.qml"
        })
    }
}
