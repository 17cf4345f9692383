import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Page {
    id: loginPage

    signal loginSucceeded()

    readonly property color colorBackground: "#1a1510"
    readonly property color colorParchment: "#2d2520"
    readonly property color colorForeground: "#e8dcc8"
    readonly property color colorGold: "#c9a227"
    readonly property color colorGoldDim: "#8b7355"
    readonly property color colorBorder: "#4a3f35"

    background: Rectangle { color: loginPage.colorBackground }

    Connections {
        target: client
        function onLoginSucceeded() { loginPage.loginSucceeded() }
        // The secret store may answer after the page is shown; fill the
        // password then unless the player has typed one.
        function onSavedCredentialsChanged() {
            if (emailField.text === "" && client.savedEmail !== "")
                emailField.text = client.savedEmail
            if (passwordField.text === "" && client.savedPassword !== "")
                passwordField.text = client.savedPassword
        }
    }

    Component.onCompleted: {
        if (client.savedEmail !== "")
            emailField.text = client.savedEmail
        if (client.savedPassword !== "")
            passwordField.text = client.savedPassword
    }

    component FormField: TextField {
        Layout.fillWidth: true
        Layout.preferredHeight: 44
        leftPadding: 12
        rightPadding: 12
        topPadding: 10
        bottomPadding: 10
        font.pixelSize: 14
        color: loginPage.colorForeground
        placeholderTextColor: loginPage.colorGoldDim
        background: Rectangle {
            implicitHeight: 44
            color: loginPage.colorParchment
            border.color: loginPage.colorBorder
            border.width: 1
            radius: 4
        }
    }

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(loginPage.width * 0.85, 360)
        spacing: 16

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: titleLabel.implicitHeight + 32
            Layout.bottomMargin: 8
            color: loginPage.colorParchment
            border.color: loginPage.colorBorder
            border.width: 1
            radius: 4

            Label {
                id: titleLabel
                anchors.centerIn: parent
                text: qsTr("Log in")
                font.pixelSize: 24
                font.weight: Font.Medium
                color: loginPage.colorForeground
            }
        }

        FormField {
            id: emailField
            objectName: "emailField"
            placeholderText: qsTr("Email")
            inputMethodHints: Qt.ImhEmailCharactersOnly
        }

        FormField {
            id: passwordField
            objectName: "passwordField"
            placeholderText: qsTr("Password")
            echoMode: TextInput.Password
        }

        FormField {
            id: backendUrlField
            objectName: "backendUrlField"
            placeholderText: qsTr("Backend URL")
            visible: client.developmentMode
            text: client.backendUrl
            onEditingFinished: client.backendUrl = text.trim()
        }

        CheckBox {
            id: saveCredentialsCheck
            objectName: "saveCredentialsCheck"
            text: qsTr("Save credentials")
            font.pixelSize: 13
            Layout.alignment: Qt.AlignLeft
            checked: client.saveCredentials
            onCheckedChanged: client.saveCredentials = checked

            contentItem: Text {
                text: saveCredentialsCheck.text
                font: saveCredentialsCheck.font
                color: loginPage.colorForeground
                leftPadding: 30
                verticalAlignment: Text.AlignVCenter
            }
            indicator: Rectangle {
                implicitWidth: 22
                implicitHeight: 22
                x: saveCredentialsCheck.leftPadding
                y: (saveCredentialsCheck.height - height) / 2
                radius: 3
                color: loginPage.colorParchment
                border.color: loginPage.colorBorder
                border.width: 1

                Rectangle {
                    anchors.centerIn: parent
                    width: 12
                    height: 12
                    radius: 2
                    color: loginPage.colorGold
                    visible: saveCredentialsCheck.checked
                }
            }
        }

        Label {
            id: errorLabel
            objectName: "errorLabel"
            text: client.loginError
            textFormat: Text.PlainText
            color: "#c95a4a"
            visible: text !== ""
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            font.pixelSize: 13
        }

        Button {
            id: loginButton
            objectName: "loginButton"
            text: qsTr("Log in")
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            font.pixelSize: 15
            font.weight: Font.Medium
            enabled: !client.loginInProgress && emailField.text.trim() !== ""
                     && passwordField.text !== ""

            contentItem: Text {
                text: loginButton.text
                font: loginButton.font
                color: loginPage.colorBackground
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                color: loginButton.enabled ? loginPage.colorGold : loginPage.colorGoldDim
                radius: 4
            }

            onClicked: {
                client.clearLoginError()
                client.login(emailField.text.trim(), passwordField.text)
            }
        }

        BusyIndicator {
            objectName: "loginBusy"
            running: client.loginInProgress
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
