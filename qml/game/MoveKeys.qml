import QtQuick

// The movement keys: which are held, the direction they add up to, and the
// window system's repeats told apart from real releases.
QtObject {
    id: moveKeys

    // Maps each held key code to itself; every key is recorded.
    property var keysHeld: ({})
    property int moveDx: 0
    property int moveDy: 0
    // Keys let go of a moment ago, whose next press is a repeat.
    property var pendingReleases: ({})

    property Timer releaseTimer: Timer {
        interval: 40
        onTriggered: moveKeys.pendingReleases = {}
    }

    function keyToDirection(key) {
        switch (key) {
        case Qt.Key_W: case Qt.Key_Up: return { dx: 0, dy: -1 }
        case Qt.Key_E: return { dx: 1, dy: -1 }
        case Qt.Key_D: case Qt.Key_Right: return { dx: 1, dy: 0 }
        case Qt.Key_C: return { dx: 1, dy: 1 }
        case Qt.Key_S: case Qt.Key_Down: return { dx: 0, dy: 1 }
        case Qt.Key_Z: return { dx: -1, dy: 1 }
        case Qt.Key_A: case Qt.Key_Left: return { dx: -1, dy: 0 }
        case Qt.Key_Q: return { dx: -1, dy: -1 }
        default: return null
        }
    }

    function updateMoveDirection() {
        let dx = 0
        let dy = 0
        for (const key in keysHeld) {
            const step = keyToDirection(keysHeld[key])
            if (step) {
                dx += step.dx
                dy += step.dy
            }
        }
        moveDx = Math.max(-1, Math.min(1, dx))
        moveDy = Math.max(-1, Math.min(1, dy))
    }

    // A press of a key released a moment ago: the key never went up, so it
    // is held again and the walk goes on at its old pace. False otherwise.
    function takeRepeat(key) {
        if (pendingReleases[key] === undefined)
            return false
        delete pendingReleases[key]
        hold(key)
        return true
    }

    // Records a press; false when the key is held already.
    function press(key) {
        if (keysHeld[key] !== undefined)
            return false
        hold(key)
        return true
    }

    // Some of the window system's repeat pairs come without the repeat flag.
    // The key is up at once, so no step goes out after it; a press of the
    // same key within a moment is taken as a repeat (takeRepeat).
    function release(key) {
        if (keysHeld[key] === undefined)
            return
        const held = keysHeld
        delete held[key]
        keysHeld = held
        updateMoveDirection()
        pendingReleases[key] = true
        releaseTimer.restart()
    }

    function hold(key) {
        const held = keysHeld
        held[key] = key
        keysHeld = held
        updateMoveDirection()
    }
}
