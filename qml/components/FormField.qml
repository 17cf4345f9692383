import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavra.Client

// The text field of the login and character list forms.
TextField {
    Layout.preferredHeight: 44
    leftPadding: 12
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10
    font.pixelSize: Theme.fontBody
    color: Theme.foreground
    placeholderTextColor: Theme.goldDim
    background: Rectangle {
        implicitHeight: 44
        color: Theme.parchment
        border.color: Theme.border
        border.width: 1
        radius: 4
    }
}
