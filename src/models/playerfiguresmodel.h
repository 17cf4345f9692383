#pragma once

#include "otherplayersmodel.h"
#include "ui/figuremotion.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The other players as the map draws them: the same rows as the players
// model, but kept row for row across its updates. Where the players model
// replaces everything with each server message, this one moves, inserts,
// removes and changes only what differs, so a figure on the map is one
// lasting item that can glide from tile to tile instead of being rebuilt.
// Each row carries the FigureMotion that plays its positions smoothly.
class PlayerFiguresModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(OtherPlayersModel *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int stepDuration READ stepDuration WRITE setStepDuration NOTIFY stepDurationChanged)
    // Some figure is on its way; the view then calls advance() each frame.
    Q_PROPERTY(bool moving READ moving NOTIFY movingChanged)

public:
    enum Roles {
        CharacterIdRole = OtherPlayersModel::CharacterIdRole,
        NameRole = OtherPlayersModel::NameRole,
        XRole = OtherPlayersModel::XRole,
        YRole = OtherPlayersModel::YRole,
        ClassNameRole = OtherPlayersModel::ClassNameRole,
        FacingLeftRole = OtherPlayersModel::FacingLeftRole,
        MotionRole = Qt::UserRole + 100,
    };
    Q_ENUM(Roles)

    explicit PlayerFiguresModel(QObject *parent = nullptr);

    OtherPlayersModel *source() const { return m_source; }
    void setSource(OtherPlayersModel *source);
    int stepDuration() const { return m_stepDuration; }
    void setStepDuration(int ms);
    bool moving() const { return m_moving; }
    // Milliseconds on a steady clock; only tests replace it, before any rows.
    void setClock(FigureMotion::Clock clock) { m_clock = std::move(clock); }
    FigureMotion *motion(int row) const { return m_motions.value(row); }
    const QList<OtherPlayerEntry> &rows() const { return m_rows; }

    Q_INVOKABLE void advance();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sourceChanged();
    void stepDurationChanged();
    void movingChanged();

private:
    void follow();
    FigureMotion *makeMotion(const OtherPlayerEntry &row);
    void onMotionMovingChanged();
    void updateMoving();

    QPointer<OtherPlayersModel> m_source;
    QList<OtherPlayerEntry> m_rows;
    // Row for row with m_rows, owned here.
    QList<FigureMotion *> m_motions;
    int m_stepDuration = FigureMotion::kDefaultStepMs;
    int m_movingCount = 0;
    bool m_moving = false;
    QElapsedTimer m_elapsed;
    FigureMotion::Clock m_clock;
};
