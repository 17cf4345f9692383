import QtQuick
import QtQuick.Controls
import QtTest

// F11 switches the window to full screen and back, from any page.
TestCase {
    id: testCase
    name: "WindowKeys"
    width: 100
    height: 100
    visible: true
    when: windowShown

    property Component windowComponent: Qt.createComponent("qrc:/qml/main.qml")

    function init() {
        verify(harness.reset())
    }

    function test_f11TogglesFullScreen() {
        verify(windowComponent.status === Component.Ready, windowComponent.errorString())
        const window = createTemporaryObject(windowComponent, testCase)
        verify(window)
        tryVerify(function() { return window.visible }, 2000)
        compare(window.width, 640)
        compare(window.height, 560)
        compare(window.visibility, Window.Windowed)
        window.requestActivate()

        keyClick(Qt.Key_F11)
        tryCompare(window, "visibility", Window.FullScreen)
        keyClick(Qt.Key_F11)
        tryCompare(window, "visibility", Window.Windowed)

        // From a maximised window, back to maximised.
        window.showMaximized()
        tryCompare(window, "visibility", Window.Maximized)
        keyClick(Qt.Key_F11)
        tryCompare(window, "visibility", Window.FullScreen)
        keyClick(Qt.Key_F11)
        tryCompare(window, "visibility", Window.Maximized)
    }
}
