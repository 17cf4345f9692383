import QtQuick
import QtQuick.Controls
import Tavra.Client

// Centred over the figure and allowed to be wider than it, so names stay
// readable on small tiles; only very long names are elided.
Label {
    // The widest the label may grow to.
    property real roomWidth

    anchors.horizontalCenter: parent.horizontalCenter
    width: Math.min(implicitWidth, Math.max(parent.width, roomWidth))
    height: 16
    font.pixelSize: Theme.fontSmall
    color: Theme.foreground
    // Dark edge so the name reads on light ground as well as dark.
    style: Text.Outline
    styleColor: Theme.background
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignBottom
    elide: Text.ElideRight
    textFormat: Text.PlainText
}
