import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavra.Client

// The right side: the minimap of explored cells and the inventory.
Rectangle {
    color: Theme.panel
    border.color: Theme.border
    border.width: 1

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 4
        spacing: 6

        Label {
            text: qsTr("Map")
            font.pixelSize: Theme.fontTiny
            font.bold: true
            color: Theme.caption
            Layout.alignment: Qt.AlignHCenter
        }

        Rectangle {
            id: minimapFrame
            objectName: "minimapFrame"
            // Bumped on every change, so the image asks the provider again.
            property int refreshCounter: 0
            Layout.fillWidth: true
            Layout.preferredHeight: width
            color: Theme.minimapBackground
            border.color: Theme.border
            border.width: 1

            Connections {
                target: App.client.minimapStore
                function onMinimapChanged() { minimapFrame.refreshCounter++ }
                function onPlayerPositionChanged() { minimapFrame.refreshCounter++ }
            }

            Image {
                objectName: "minimapImage"
                anchors.fill: parent
                anchors.margins: 1
                source: "image://minimap/viewport/" + minimapFrame.refreshCounter
                cache: false
                smooth: false
                fillMode: Image.Stretch
            }
        }

        Label {
            text: qsTr("Inventory")
            font.pixelSize: Theme.fontLabel
            font.bold: true
            color: Theme.caption
            Layout.alignment: Qt.AlignHCenter
        }

        Label {
            text: qsTr("(Coming soon)")
            font.pixelSize: Theme.fontTiny
            color: Theme.muted
            Layout.alignment: Qt.AlignHCenter
        }

        Item { Layout.fillHeight: true }
    }
}
