import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavra.Client

// The character's name, class, bars, level and skills, down the left side.
Rectangle {
    id: statsPanel

    property GameCharacterData character

    component Caption: Label {
        font.pixelSize: Theme.fontTiny
        color: Theme.caption
    }

    component StatBar: ColumnLayout {
        id: statBar
        property string caption
        property int value: 0
        property color fillColor
        spacing: 2
        Layout.fillWidth: true

        Caption { text: statBar.caption }
        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            Rectangle {
                id: barTrack
                objectName: "bar"
                Layout.fillWidth: true
                height: 12
                radius: 2
                color: Theme.parchment
                border.color: Theme.border
                border.width: 1
                Rectangle {
                    objectName: "fill"
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.leftMargin: 1
                    anchors.topMargin: 1
                    height: barTrack.height - 2
                    radius: 1
                    color: statBar.fillColor
                    width: barTrack.width * (statBar.value > 0 ? Math.min(1, statBar.value / 100) : 0)
                }
            }
            Label {
                objectName: "value"
                text: statBar.value
                font.pixelSize: Theme.fontSmall
                color: Theme.foreground
                Layout.preferredWidth: 24
                horizontalAlignment: Text.AlignRight
            }
        }
    }

    component SkillRow: RowLayout {
        id: skillRow
        property string caption
        property int value: 0
        spacing: 6
        Layout.fillWidth: true
        Caption { text: skillRow.caption }
        Label {
            objectName: "value"
            text: skillRow.value
            font.pixelSize: Theme.fontSmall
            color: Theme.foreground
            horizontalAlignment: Text.AlignRight
            Layout.fillWidth: true
        }
    }

    color: Theme.panel
    border.color: Theme.border
    border.width: 1

    ColumnLayout {
        id: statsColumn
        anchors.fill: parent
        anchors.margins: 10
        // Natural height of the rows without the gaps; the gaps
        // shrink when the window is too low for all rows.
        readonly property real rowsHeight: {
            let total = 0
            for (let i = 0; i < children.length; ++i) {
                const child = children[i]
                total += child.Layout.preferredHeight > 0
                         ? child.Layout.preferredHeight : child.implicitHeight
            }
            return total
        }
        spacing: Math.max(4, Math.min(14, (height - rowsHeight)
                                          / Math.max(1, children.length - 1)))

        Label {
            objectName: "nameLabel"
            text: statsPanel.character ? statsPanel.character.name : ""
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontBody
            font.bold: true
            color: Theme.foreground
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Label {
            objectName: "classLabel"
            text: statsPanel.character ? statsPanel.character.className : ""
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontSmall
            color: Theme.caption
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Item { Layout.preferredHeight: 4 }
        StatBar {
            objectName: "hpBar"
            caption: qsTr("HP")
            value: statsPanel.character ? statsPanel.character.hitpoints : 0
            fillColor: Theme.hitpoints
        }
        StatBar {
            objectName: "mpBar"
            caption: qsTr("MP")
            value: statsPanel.character ? statsPanel.character.manapoints : 0
            fillColor: Theme.manapoints
        }
        Item { Layout.preferredHeight: 2 }
        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            Caption { text: qsTr("Lv") }
            Label {
                objectName: "levelValue"
                text: statsPanel.character ? statsPanel.character.level : 0
                font.pixelSize: Theme.fontDetail
                font.bold: true
                color: Theme.gold
                Layout.fillWidth: true
            }
        }
        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            Caption { text: qsTr("XP") }
            Label {
                objectName: "experienceValue"
                text: statsPanel.character ? statsPanel.character.experience : 0
                font.pixelSize: Theme.fontSmall
                color: Theme.foreground
                Layout.fillWidth: true
            }
        }
        Item { Layout.preferredHeight: 6 }
        Label {
            text: qsTr("Skills")
            font.pixelSize: Theme.fontTiny
            font.bold: true
            color: Theme.caption
            Layout.fillWidth: true
        }
        SkillRow {
            objectName: "meleeRow"
            caption: qsTr("Melee")
            value: statsPanel.character ? statsPanel.character.meleeFightingSkill : 0
        }
        SkillRow {
            objectName: "rangedRow"
            caption: qsTr("Ranged")
            value: statsPanel.character ? statsPanel.character.rangedFightingSkill : 0
        }
        SkillRow {
            objectName: "magicRow"
            caption: qsTr("Magic")
            value: statsPanel.character ? statsPanel.character.magicLevel : 0
        }
        SkillRow {
            objectName: "capacityRow"
            caption: qsTr("Capacity")
            value: statsPanel.character ? statsPanel.character.capacity : 0
        }
        Item { Layout.fillHeight: true }
    }
}
