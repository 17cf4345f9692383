#pragma once

#include "tavra/data.pb.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QPoint>
#include <QString>

class MapGenerator;
class SpriteSheets;

// Turns the drawn sheets, the catalog and a generated map into the files of a
// data directory. Every file depends only on its inputs (no time stamps, a
// fixed field order), so one seed always gives the same bytes.
class BundleWriter {
public:
    BundleWriter(const SpriteSheets &sheets, const MapGenerator &map);

    tavra::ClientBundle clientBundle() const;
    QJsonDocument clientBundleJson() const;
    tavra::ServerBundle serverBundle() const;

    // Writes client-bundle.pb, client-bundle.json, server-bundle.pb and
    // assets/<sheet>.png into `dir`, creating it.
    bool write(const QString &dir, QString *error) const;
    // Draws `cols` x `rows` cells around `centre` as the client would, with
    // one character of each class standing about, at 32 pixels a cell.
    bool writePreview(const QString &file, QPoint centre, int cols, int rows, QString *error) const;

    static QByteArray serialize(const google::protobuf::Message &message);

private:
    const SpriteSheets &m_sheets;
    const MapGenerator &m_map;
};
