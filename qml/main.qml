import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ApplicationWindow {
    id: root
    width: 640
    height: 560
    // 20 map tiles of 32 pixels across; 15 tiles plus the game tool bar down.
    minimumWidth: 640
    minimumHeight: 528
    visible: true
    title: qsTr("Tavra")
    color: "#1a1510"

    palette.window: "#1a1510"
    palette.windowText: "#e8dcc8"
    palette.base: "#2d2520"
    palette.text: "#e8dcc8"
    palette.button: "#c9a227"
    palette.buttonText: "#1a1510"
    palette.mid: "#4a3f35"
    palette.light: "#4a3f35"
    palette.dark: "#1a1510"

    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        // An inline item rather than a Component keeps the window working
        // where the QtQml module is not deployed.
        initialItem: loginPage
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
