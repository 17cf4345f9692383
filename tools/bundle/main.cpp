// tavra-bundle: writes the demo data directory (both client bundle files, the
// sprite sheets and a server bundle with a generated map) and the client's
// application icon.

#include "appicon.h"
#include "art.h"
#include "bundlewriter.h"
#include "mapgenerator.h"
#include "spritesheets.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// The program paints every sprite sheet once, then writes the icons, the data directory or both
// from them. The map is generated only when data is written.
int main(int argc, char *argv[])
{
    // Sprites are drawn pixel by pixel and with QPainter on images, never with
    // text, so no windowing platform is needed and none is loaded.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavra-bundle"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes a demo data directory: client-bundle.pb, client-bundle.json, the sprite "
        "sheets under assets/, and server-bundle.pb with a generated map."));
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"),
        QStringLiteral("Data directory to write (created)."), QStringLiteral("dir"));
    // Without --seed the value is the default "1"; an empty value passed explicitly fails the
    // check below.
    const QCommandLineOption seedOption(QStringLiteral("seed"),
        QStringLiteral("Map seed, 0 to 4294967295 (default 1)."), QStringLiteral("n"),
        QStringLiteral("1"));
    const QCommandLineOption previewOption(QStringLiteral("preview"),
        QStringLiteral("Also render 40x30 tiles around the start, with a few characters, "
                       "into this PNG file."),
        QStringLiteral("file"));
    const QCommandLineOption previewAtOption(QStringLiteral("preview-at"),
        QStringLiteral("Centre the preview on this cell instead of the start."),
        QStringLiteral("x,y"));
    const QCommandLineOption iconsOption(QStringLiteral("icons"),
        QStringLiteral("Draw the application icon into <dir>/<size>x<size>/apps/tavra-client.png, "
                       "the layout of an icon theme."),
        QStringLiteral("dir"));
    parser.addOptions({ outOption, seedOption, previewOption, previewAtOption, iconsOption });
    // process() exits on --help or on an unknown option, before any of the checks below.
    parser.process(app);

    const auto fail = [](const QString &message) {
        std::fprintf(stderr, "tavra-bundle: %s\n", qPrintable(message));
        return 1;
    };
    const bool writeData = parser.isSet(outOption);
    const bool writeIcons = parser.isSet(iconsOption);
    // At least one output is required. The preview is drawn from the generated map, and only the
    // --out path creates that map.
    if (!writeData && !writeIcons)
        return fail(QStringLiteral("--out DIR or --icons DIR is required (see --help)"));
    if (writeData && parser.value(outOption).isEmpty())
        return fail(QStringLiteral("--out needs a directory"));
    if (writeIcons && parser.value(iconsOption).isEmpty())
        return fail(QStringLiteral("--icons needs a directory"));
    if (parser.isSet(previewOption) && !writeData)
        return fail(QStringLiteral("--preview needs --out"));
    bool seedOk = false;
    // toUInt leaves seedOk false for text, negatives and anything above 4294967295, so -1 or
    // 5000000000 is refused instead of wrapping.
    const quint32 seed = parser.value(seedOption).toUInt(&seedOk);
    if (!seedOk)
        return fail(QStringLiteral("--seed must be a whole number from 0 to 4294967295"));

    // All sheets are painted before either output, since the icons and the bundle both read from
    // them.
    SpriteSheets sheets;
    paintTerrain(sheets);
    paintNature(sheets);
    paintTown(sheets);
    paintItems(sheets);
    paintCreatures(sheets);

    QString error;
    // Icons are written first. With --icons alone the program stops here without building a map.
    if (writeIcons
        && !appicon::writeThemeIcons(
            sheets, parser.value(iconsOption), QStringLiteral("tavra-client"), &error))
        return fail(error);
    if (!writeData)
        return 0;

    // The map is generated before the writer is built from it and before its start cell is read.
    MapGenerator map(seed);
    map.generate();

    BundleWriter writer(sheets, map);
    if (!writer.write(parser.value(outOption), &error))
        return fail(error);
    if (parser.isSet(previewOption)) {
        QPoint centre = map.start();
        // --preview-at is read only together with --preview. "12,7" centres the preview on (12,
        // 7); "12" leaves xOk false and "a,7" fails toInt, so both are rejected.
        if (parser.isSet(previewAtOption)) {
            const QStringList xy = parser.value(previewAtOption).split(QLatin1Char(','));
            bool xOk = false, yOk = false;
            if (xy.size() == 2)
                centre = QPoint(xy[0].toInt(&xOk), xy[1].toInt(&yOk));
            if (!xOk || !yOk)
                return fail(QStringLiteral("--preview-at wants two whole numbers, x,y"));
        }
        // The preview is a window of 40 by 30 cells around the chosen centre, as the help text
        // states.
        if (!writer.writePreview(parser.value(previewOption), centre, 40, 30, &error))
            return fail(error);
    }
    return 0;
}
