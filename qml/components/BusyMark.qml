import QtQuick
import QtQuick.Controls

// A busy indicator that keeps its place in the layout but leaves the scene
// while it is stopped: the style's indicator, once stopped, goes on asking
// for new frames and keeps an idle window drawing.
Item {
    id: mark

    property bool running: false

    implicitWidth: indicator.implicitWidth
    implicitHeight: indicator.implicitHeight

    BusyIndicator {
        id: indicator
        anchors.fill: parent
        running: mark.running
        visible: mark.running
    }
}
