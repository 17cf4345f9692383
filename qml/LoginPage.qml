import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavra.Client
import "components"

Page {
    id: loginPage

    signal loginSucceeded()

    readonly property color colorBackground: Theme.background
    readonly property color colorParchment: Theme.parchment
    readonly property color colorForeground: Theme.foreground
    readonly property color colorGold: Theme.gold
    readonly property color colorGoldDim: Theme.goldDim
    readonly property color colorBorder: Theme.border

    background: Rectangle { color: loginPage.colorBackground }

    Connections {
        target: App.client
        function onLoginSucceeded() { loginPage.loginSucceeded() }
        // The secret store may answer after the page is shown; fill the
        // password then unless the player has typed one.
        function onSavedCredentialsChanged() {
            if (emailField.text === "" && App.client.savedEmail !== "")
                emailField.text = App.client.savedEmail
            if (passwordField.text === "" && App.client.savedPassword !== "")
                passwordField.text = App.client.savedPassword
        }
    }

    // The keys go where typing is needed: the e-mail field, or the password
    // field once the e-mail is filled in.
    function focusFirstEmptyField() {
        if (emailField.text === "")
            emailField.forceActiveFocus()
        else
            passwordField.forceActiveFocus()
    }

    Component.onCompleted: {
        if (App.client.savedEmail !== "")
            emailField.text = App.client.savedEmail
        if (App.client.savedPassword !== "")
            passwordField.text = App.client.savedPassword
        focusFirstEmptyField()
    }
    StackView.onActivated: focusFirstEmptyField()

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
                font.pixelSize: Theme.fontHeading
                font.weight: Font.Medium
                color: loginPage.colorForeground
            }
        }

        FormField {
            id: emailField
            objectName: "emailField"
            Layout.fillWidth: true
            placeholderText: qsTr("Email")
            inputMethodHints: Qt.ImhEmailCharactersOnly
        }

        FormField {
            id: passwordField
            objectName: "passwordField"
            Layout.fillWidth: true
            placeholderText: qsTr("Password")
            echoMode: TextInput.Password
        }

        FormField {
            id: backendUrlField
            objectName: "backendUrlField"
            Layout.fillWidth: true
            placeholderText: qsTr("Backend URL")
            visible: App.client.developmentMode
            text: App.client.backendUrl
            onEditingFinished: App.client.backendUrl = text.trim()
        }

        CheckBox {
            id: saveCredentialsCheck
            objectName: "saveCredentialsCheck"
            text: qsTr("Save credentials")
            font.pixelSize: Theme.fontDetail
            Layout.alignment: Qt.AlignLeft
            checked: App.client.saveCredentials
            onCheckedChanged: App.client.saveCredentials = checked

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
            text: App.client.loginError
            textFormat: Text.PlainText
            color: Theme.error
            visible: text !== ""
            // A long message must not push the fields and the button out of
            // the window: a few lines, the rest elided.
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            Layout.fillWidth: true
            font.pixelSize: Theme.fontDetail
        }

        Button {
            id: loginButton
            objectName: "loginButton"
            text: qsTr("Log in")
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            font.pixelSize: Theme.fontButton
            font.weight: Font.Medium
            enabled: !App.client.loginInProgress && emailField.text.trim() !== ""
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
                App.client.clearLoginError()
                App.client.login(emailField.text.trim(), passwordField.text)
            }
        }

        BusyMark {
            objectName: "loginBusy"
            running: App.client.loginInProgress
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
