#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaMethod>
#include <QObject>

// Records the names of the signals an object emits, in the order they arrive,
// so a test can check the order across different signals (QSignalSpy only
// sees one signal at a time).
class SignalRecorder : public QObject {
    Q_OBJECT

public:
    // Listens to every signal that `sender`'s own class declares (not those
    // of its base classes, such as destroyed or objectNameChanged).
    explicit SignalRecorder(QObject *sender, QObject *parent = nullptr)
        : QObject(parent)
    {
        const QMetaObject *meta = sender->metaObject();
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("record()"));
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                connect(sender, method, this, slot);
        }
    }

    // Also records `signal` of another object under `name`, to place it in
    // the same sequence.
    template <typename Sender, typename Signal>
    void watch(const Sender *sender, Signal signal, const QByteArray &name)
    {
        connect(sender, signal, this, [this, name] { m_names.append(name); });
    }

    QList<QByteArray> names() const { return m_names; }
    void clear() { m_names.clear(); }

private slots:
    void record() { m_names.append(senderSignal().name()); }

private:
    QMetaMethod senderSignal() const { return sender()->metaObject()->method(senderSignalIndex()); }

    QList<QByteArray> m_names;
};
