import QtQuick
import QtTest

// The login page with a real backend (fixture.client) and a loopback web
// backend that the tests answer, hold and release through `fixture`.
Item {
    id: host
    // The window is never smaller than this.
    width: 640
    height: 560

    TestCase {
        id: testCase
        name: "LoginPage"
        when: windowShown

        readonly property string loginPath: "/api/auth/login"
        readonly property string charactersPath: "/api/characters"
        property Item page: null

        SignalSpy {
            id: loginSucceededSpy
            target: testCase.page
            signalName: "loginSucceeded"
        }

        SignalSpy {
            id: savedCredentialsSpy
            target: fixture.client
            signalName: "savedCredentialsChanged"
        }

        function init() {
            verify(fixture.reset())
            loginSucceededSpy.clear()
            savedCredentialsSpy.clear()
        }

        function cleanup() {
            page = null
            fixture.reset()
        }

        // Creates the page without running the event loop, so nothing the
        // secret store answers can have arrived yet.
        function newPage(developmentMode) {
            page = fixture.createPage(host, developmentMode === true)
            verify(page, "LoginPage.qml did not load")
            return page
        }

        function createPage(developmentMode) {
            newPage(developmentMode)
            // Clicks need the column laid out.
            tryVerify(function() { return child("passwordField").width > 0 })
            return page
        }

        function child(name) {
            const item = findChild(page, name)
            verify(item, "no item " + name)
            return item
        }

        // Types as a player would: focus by a click, then one key per character.
        function typeInto(field, text) {
            mouseClick(field)
            verify(field.activeFocus)
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
            compare(field.text, text)
        }

        function answerLogin() {
            fixture.respond(loginPath, 200, "OK", '{"access_token":"tok-page"}')
            fixture.respond(charactersPath, 200, "OK", '[{"id":1,"name":"Ana","world_id":1}]')
        }

        function test_buttonEnabling_data() {
            return [
                { tag: "both empty", email: "", password: "", enabled: false },
                { tag: "e-mail of blanks", email: "   ", password: "pw", enabled: false },
                { tag: "empty password", email: "a@example.org", password: "", enabled: false },
                { tag: "password of blanks", email: "a@example.org", password: "   ", enabled: true },
                { tag: "e-mail with blanks around", email: "  a@example.org ", password: "x", enabled: true },
            ]
        }

        function test_buttonEnabling(data) {
            createPage()
            const button = child("loginButton")
            compare(button.enabled, false)
            typeInto(child("emailField"), data.email)
            typeInto(child("passwordField"), data.password)
            compare(button.enabled, data.enabled)
        }

        function test_sendsTrimmedEmailAndPasswordAsTyped() {
            answerLogin()
            createPage()
            typeInto(child("emailField"), "  player@example.org  ")
            typeInto(child("passwordField"), "  s3cret ")
            mouseClick(child("loginButton"))
            loginSucceededSpy.wait()
            compare(fixture.requestCount(loginPath), 1)
            compare(JSON.parse(fixture.requestBody(loginPath, 0)),
                    { email: "player@example.org", password: "  s3cret " })
            // The field itself keeps what was typed.
            compare(child("emailField").text, "  player@example.org  ")
        }

        function test_returnKeyDoesNotLogIn() {
            answerLogin()
            createPage()
            typeInto(child("emailField"), "a@example.org")
            typeInto(child("passwordField"), "pw")
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Enter)
            // The button path still works, and it is the only request made.
            mouseClick(child("loginButton"))
            loginSucceededSpy.wait()
            compare(fixture.requestCount(loginPath), 1)
        }

        function test_busyWhileLoginHeld() {
            answerLogin()
            fixture.hold(loginPath)
            fixture.hold(charactersPath)
            createPage()
            const busy = child("loginBusy")
            const button = child("loginButton")
            compare(busy.running, false)
            typeInto(child("emailField"), "a@example.org")
            typeInto(child("passwordField"), "pw")
            mouseClick(button)

            compare(busy.running, true)
            compare(button.enabled, false)
            tryVerify(function() { return fixture.requestCount(loginPath) === 1 })
            // A second click while the login is out does nothing.
            mouseClick(button)

            // Back as soon as the login reply is in, while the characters are
            // still on their way.
            fixture.release(loginPath)
            tryCompare(busy, "running", false)
            compare(button.enabled, true)
            tryVerify(function() { return fixture.requestCount(charactersPath) === 1 })
            compare(loginSucceededSpy.count, 0)

            fixture.release(charactersPath)
            loginSucceededSpy.wait()
            compare(loginSucceededSpy.count, 1)
            compare(fixture.requestCount(loginPath), 1)
        }

        function test_errorLabel() {
            fixture.respond(loginPath, 401, "Unauthorized", '{"detail":"<b>Wrong</b> password"}')
            createPage()
            const label = child("errorLabel")
            compare(label.visible, false)
            compare(label.textFormat, Text.PlainText)
            typeInto(child("emailField"), "a@example.org")
            typeInto(child("passwordField"), "pw")
            mouseClick(child("loginButton"))

            tryCompare(label, "text", "Login failed: 401 Unauthorized \u2014 <b>Wrong</b> password")
            compare(label.visible, true)
            compare(fixture.client.loginError, label.text)

            // A new attempt clears the message at once.
            fixture.hold(loginPath)
            mouseClick(child("loginButton"))
            compare(label.text, "")
            compare(label.visible, false)
            fixture.respond(loginPath, 500, "", "")
            fixture.release(loginPath)
            tryCompare(label, "text", "Login failed: 500 500")
        }

        // The player can type at once; Return still logs no one in.
        function test_initialFocus_data() {
            return [
                { tag: "nothing remembered", email: false, password: "", focused: "emailField" },
                { tag: "e-mail remembered", email: true, password: "", focused: "passwordField" },
                { tag: "both remembered", email: true, password: "pw", focused: "passwordField" },
            ]
        }

        function test_initialFocus(data) {
            answerLogin()
            if (data.email)
                fixture.remember(fixture.uniqueEmail(), data.password)
            createPage()
            const field = child(data.focused)
            tryVerify(function() { return field.activeFocus }, 5000, data.focused + " has the keys")
            const before = field.text
            keyClick(Qt.Key_Z)
            compare(field.text, before + "z")
            keyClick(Qt.Key_Return)
            compare(fixture.client.loginInProgress, false)
            compare(fixture.requestCount(loginPath), 0)
        }

        // However long or many-lined the message, the fields and the button
        // stay in the window.
        function test_longErrorStaysInItsBox_data() {
            let lines = []
            for (let i = 0; i < 30; ++i)
                lines.push("line " + i)
            let words = []
            for (let i = 0; i < 2000; ++i)
                words.push("wrong")
            return [
                { tag: "many short lines", detail: lines.join("\n") },
                { tag: "thousands of words", detail: words.join(" ") },
                { tag: "one endless word", detail: "x".repeat(5000) },
            ]
        }

        function test_longErrorStaysInItsBox(data) {
            fixture.respond(loginPath, 401, "Unauthorized", JSON.stringify({ detail: data.detail }))
            createPage()
            typeInto(child("emailField"), "a@example.org")
            typeInto(child("passwordField"), "pw")
            const button = child("loginButton")
            mouseClick(button)
            const label = child("errorLabel")
            tryVerify(function() { return label.text !== "" }, 10000)
            verify(label.text.startsWith("Login failed: 401 Unauthorized \u2014 "))

            // The column lays the box out once it shows.
            tryCompare(label, "width", child("passwordField").width)
            tryVerify(function() { return label.truncated }, 5000, "the rest is elided")
            verify(label.lineCount <= 4, label.lineCount + " lines")
            verify(label.height < 6 * label.font.pixelSize, "height " + label.height)
            verify(label.width <= child("passwordField").width)
            // Everything below the box is still on the page, and clickable.
            const bottom = button.mapToItem(page, 0, button.height).y
            verify(bottom <= page.height, "button ends at " + bottom)
            verify(label.mapToItem(page, 0, label.height).y <= button.mapToItem(page, 0, 0).y)
            compare(button.enabled, true)
        }

        function test_rememberedCredentialsFillFields() {
            const email = fixture.uniqueEmail()
            fixture.remember(email, "plain-old-pw")
            createPage()
            compare(child("emailField").text, email)
            compare(child("passwordField").text, "plain-old-pw")
            const check = child("saveCredentialsCheck")
            compare(check.checked, true)

            // Unticking forgets them in the store, not in the fields.
            mouseClick(check)
            compare(check.checked, false)
            compare(fixture.client.saveCredentials, false)
            compare(child("emailField").text, email)
            compare(child("passwordField").text, "plain-old-pw")
            mouseClick(check)
            compare(fixture.client.saveCredentials, true)
        }

        function test_rememberedPasswordArrivesLater() {
            const email = fixture.uniqueEmail()
            verify(fixture.storePassword(email, "from-the-keyring"))
            fixture.remember(email, "")
            newPage()
            compare(child("emailField").text, email)
            // The secret store answers after the page is up.
            compare(child("passwordField").text, "")
            compare(child("loginButton").enabled, false)
            savedCredentialsSpy.wait(10000)
            compare(child("passwordField").text, "from-the-keyring")
            compare(child("loginButton").enabled, true)
        }

        function test_typedPasswordWinsOverLateArrival() {
            const email = fixture.uniqueEmail()
            verify(fixture.storePassword(email, "from-the-keyring"))
            fixture.remember(email, "")
            newPage()
            child("passwordField").text = "typed-first"
            savedCredentialsSpy.wait(10000)
            compare(fixture.client.savedPassword, "from-the-keyring")
            compare(child("passwordField").text, "typed-first")
            compare(child("emailField").text, email)
        }

        function test_backendUrlFieldHiddenInProduction() {
            createPage(false)
            const field = child("backendUrlField")
            const password = child("passwordField")
            const check = child("saveCredentialsCheck")
            compare(field.visible, false)
            // No room is kept for it: the check box follows the password field.
            compare(check.y, password.y + password.height + 16)
            // The column is 360 wide in a window of at least 640.
            compare(password.width, 360)
        }

        function test_backendUrlFieldInDevelopmentMode() {
            createPage(true)
            const field = child("backendUrlField")
            const password = child("passwordField")
            const check = child("saveCredentialsCheck")
            compare(field.visible, true)
            compare(field.text, fixture.client.backendUrl)
            compare(field.y, password.y + password.height + 16)
            compare(check.y, field.y + field.height + 16)

            // Edited text goes to the backend trimmed; the field then shows the
            // stored value, without its slash.
            mouseClick(field)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            keyClick(Qt.Key_Backspace)
            const typed = " " + fixture.serverUrl + "/ "
            for (let i = 0; i < typed.length; ++i)
                keyClick(typed[i])
            keyClick(Qt.Key_Return)
            compare(fixture.client.backendUrl, fixture.serverUrl)
            tryCompare(field, "text", fixture.serverUrl)
            compare(fixture.requestCount(loginPath), 0)
        }
    }
}
