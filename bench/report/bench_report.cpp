// Turns the lines bench/run.sh collected (one JSON object per benchmark run)
// into the suite's table on stdout and one JSON document beside it.
//
//   bench_report RESULTS.jsonl OUT.json [key=value ...]
//
// The key=value pairs describe the run (commit, date, mode) and go into both.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

// Display columns, in the order they print; runs with any other display appear in neither table.
const QStringList kDisplays = { QStringLiteral("offscreen"), QStringLiteral("xvfb") };
// Index 0 is read as our pages and index 1 as the reference; both median calls below rely on this
// order.
const QStringList kVariants = { QStringLiteral("ours"), QStringLiteral("reference") };

// One JSONL line: the bench name, the display, and the nested result object, which is what every
// pick reads.
struct Run {
    QString bench;
    QString display;
    QJsonObject result;
};

using Value = std::optional<double>;
using Pick = std::function<Value(const QJsonObject &)>;

// The path is walked one key at a time. A missing key gives an undefined value whose toObject() is
// empty, so the walk carries on and ends in nullopt. For example, {"latency_ms":{"median":12}}
// with the path latency_ms, median gives 12. A string or any other non-number at the end also
// gives nullopt.
Value number(const QJsonObject &object, const QStringList &path)
{
    QJsonValue value = object;
    for (const QString &key : path)
        value = value.toObject().value(key);
    return value.isDouble() ? Value(value.toDouble()) : std::nullopt;
}

// Builds a Pick that reads path and multiplies by scale: scale 100 turns a share of 0.034 into
// 3.4, and 1.0 / 1024 turns 2048 KiB into 2.0 MiB.
Pick at(const QStringList &path, double scale = 1.0)
{
    return [path, scale](const QJsonObject &o) -> Value {
        const Value v = number(o, path);
        return v ? Value(*v * scale) : std::nullopt;
    };
}

// The median of one figure over the matching runs (start-up runs repeat).
Value median(const QList<Run> &runs, const QString &display, const QString &variant,
    const QString &scenario, const QString &page, const Pick &pick)
{
    QList<double> values;
    for (const Run &run : runs) {
        // A run counts only when display, variant, scenario and page all match. A key absent from
        // the result reads as an empty string, so a row with an empty page matches runs that have
        // no page field.
        if (run.display != display
            || run.result.value(QStringLiteral("variant")).toString() != variant
            || run.result.value(QStringLiteral("scenario")).toString() != scenario
            || run.result.value(QStringLiteral("page")).toString() != page)
            continue;
        // A run without the figure is skipped rather than counted as zero.
        if (const Value v = pick(run.result))
            values.append(*v);
    }
    if (values.isEmpty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    // With an odd count this takes the middle value; with an even count it averages the two middle
    // values, so 3, 5, 8, 10 gives (5 + 8) / 2 = 6.5.
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

// A missing figure prints as "-", so the columns keep their width.
QString format(Value v, int decimals)
{
    return v ? QString::number(*v, 'f', decimals) : QStringLiteral("-");
}

Value ratio(Value ours, Value reference)
{
    // There is no ratio when either side is missing or the reference is zero, which also keeps the
    // division defined.
    if (!ours || !reference || *reference == 0.0)
        return std::nullopt;
    return *ours / *reference;
}

// One line of the main table: the label, the scenario and page that select runs, the pick that
// reads the figure, and the decimals used for ours and reference (the ratio always uses 2).
struct Row {
    QString label;
    QString scenario;
    QString page;
    Pick pick;
    int decimals;
};

// A missing figure becomes JSON null, not an absent key, so each cell always carries ours,
// reference and ratio.
QJsonValue json(Value v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }

} // namespace

int main(int argc, char *argv[])
{
    // Usage and file errors exit with 2; a finished report exits with 0.
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_report RESULTS.jsonl OUT.json [key=value ...]\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_report: cannot read %s\n", argv[1]);
        return 2;
    }
    QList<Run> runs;
    QJsonArray raw;
    // Each non-empty line is parsed as one object. A line that is not a valid JSON object becomes
    // an empty object: it is kept in raw but has no display or bench, so it matches no row.
    while (!in.atEnd()) {
        const QByteArray line = in.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        // raw keeps every object exactly as read, for the "runs" entry of the output.
        raw.append(object);
        runs.append({ object.value(QStringLiteral("bench")).toString(),
            object.value(QStringLiteral("display")).toString(),
            object.value(QStringLiteral("result")).toObject() });
    }
    QJsonObject meta;
    for (int i = 3; i < argc; ++i) {
        const QString pair = QString::fromLocal8Bit(argv[i]);
        // The pair splits at the first '=': "a=b=c" gives key a and value "b=c". Since eq > 0 is
        // required, "=x" and pairs with no '=' are dropped, and a repeated key keeps its last
        // value.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq > 0)
            meta.insert(pair.left(eq), pair.mid(eq + 1));
    }

    // The fixed rows. Each has an empty page, so it matches runs without a page field.
    const QList<Row> rows = {
        { QStringLiteral("(a) step->frame median ms"), QStringLiteral("walk"), {},
            at({ QStringLiteral("latency_ms"), QStringLiteral("median") }), 1 },
        { QStringLiteral("(a) step->frame p90 ms"), QStringLiteral("walk"), {},
            at({ QStringLiteral("latency_ms"), QStringLiteral("p90") }), 1 },
        { QStringLiteral("(a) step->frame p99 ms"), QStringLiteral("walk"), {},
            at({ QStringLiteral("latency_ms"), QStringLiteral("p99") }), 1 },
        { QStringLiteral("(a) step->frame max ms"), QStringLiteral("walk"), {},
            at({ QStringLiteral("latency_ms"), QStringLiteral("max") }), 1 },
        { QStringLiteral("(b) intervals > 20 ms, %"), QStringLiteral("walk"), {},
            at({ QStringLiteral("intervals"), QStringLiteral("share_over_20ms") }, 100), 1 },
        { QStringLiteral("(b) intervals > 33 ms, %"), QStringLiteral("walk"), {},
            at({ QStringLiteral("intervals"), QStringLiteral("share_over_33ms") }, 100), 1 },
        { QStringLiteral("(b) intervals > 33 ms, count"), QStringLiteral("walk"), {},
            at({ QStringLiteral("intervals"), QStringLiteral("over_33ms") }), 0 },
        { QStringLiteral("(b) longest interval ms"), QStringLiteral("walk"), {},
            at({ QStringLiteral("intervals"), QStringLiteral("longest_ms") }), 1 },
        { QStringLiteral("(b) frames per second"), QStringLiteral("walk"), {},
            [](const QJsonObject &o) -> Value {
                // Frames per second is count over seconds: 1200 intervals over 20 s gives 60.0. A
                // missing or zero duration gives no value.
                const Value count
                    = number(o, { QStringLiteral("intervals"), QStringLiteral("count") });
                const Value s
                    = number(o, { QStringLiteral("intervals"), QStringLiteral("seconds") });
                return count && s && *s > 0 ? Value(*count / *s) : std::nullopt;
            },
            1 },
        { QStringLiteral("(c) GUI-thread CPU ms/step"), QStringLiteral("walk"), {},
            at({ QStringLiteral("gui_cpu_ms_per_step") }), 2 },
        { QStringLiteral("(c) process CPU ms/step"), QStringLiteral("walk"), {},
            at({ QStringLiteral("process_cpu_ms_per_step") }), 2 },
        { QStringLiteral("(c) QObjects created/step"), QStringLiteral("walk"), {},
            at({ QStringLiteral("qobjects_created_per_step") }), 1 },
        { QStringLiteral("(c) QObjects kept/step"), QStringLiteral("walk"), {},
            at({ QStringLiteral("qobjects_kept_per_step") }), 2 },
        { QStringLiteral("(h) recording on: step->frame median ms"),
            QStringLiteral("walk-recorded"), {},
            at({ QStringLiteral("latency_ms"), QStringLiteral("median") }), 1 },
        { QStringLiteral("(h) recording on: step->frame p99 ms"), QStringLiteral("walk-recorded"),
            {}, at({ QStringLiteral("latency_ms"), QStringLiteral("p99") }), 1 },
        { QStringLiteral("(h) recording on: GUI-thread CPU ms/step"),
            QStringLiteral("walk-recorded"), {}, at({ QStringLiteral("gui_cpu_ms_per_step") }), 2 },
        { QStringLiteral("(h) replay at 8x: intervals > 33 ms, count"), QStringLiteral("replay"),
            {}, at({ QStringLiteral("intervals"), QStringLiteral("over_33ms") }), 0 },
        { QStringLiteral("(h) replay at 8x: longest interval ms"), QStringLiteral("replay"), {},
            at({ QStringLiteral("intervals"), QStringLiteral("longest_ms") }), 1 },
        { QStringLiteral("(h) replay at 8x: behind the recording ms"), QStringLiteral("replay"), {},
            at({ QStringLiteral("behind_ms") }), 1 },
        { QStringLiteral("(h) replay at 8x: GUI-thread CPU %"), QStringLiteral("replay"), {},
            at({ QStringLiteral("gui_cpu_share") }, 100), 1 },
        { QStringLiteral("(g) crowd of 200: step->frame median ms"), QStringLiteral("crowd"), {},
            at({ QStringLiteral("latency_ms"), QStringLiteral("median") }), 1 },
        { QStringLiteral("(g) crowd of 200: step->frame p99 ms"), QStringLiteral("crowd"), {},
            at({ QStringLiteral("latency_ms"), QStringLiteral("p99") }), 1 },
        { QStringLiteral("(g) crowd of 200: longest interval ms"), QStringLiteral("crowd"), {},
            at({ QStringLiteral("intervals"), QStringLiteral("longest_ms") }), 1 },
        { QStringLiteral("(g) crowd of 200: GUI-thread CPU ms/step"), QStringLiteral("crowd"), {},
            at({ QStringLiteral("gui_cpu_ms_per_step") }), 2 },
        { QStringLiteral("(g) crowd of 200: process CPU ms/step"), QStringLiteral("crowd"), {},
            at({ QStringLiteral("process_cpu_ms_per_step") }), 2 },
    };
    // The RSS rows come from the data: each key under rss_kib in any "rss" run becomes one row.
    // Several runs sharing a key still yield a single row, whose cells are the median over those
    // runs.
    QList<Row> memoryRows;
    for (const Run &run : runs) {
        if (run.result.value(QStringLiteral("scenario")).toString() != QLatin1String("rss"))
            continue;
        for (const QString &key : run.result.value(QStringLiteral("rss_kib")).toObject().keys()) {
            const QString label = QStringLiteral("(e) RSS MiB at %1 steps").arg(key);
            if (std::none_of(memoryRows.begin(), memoryRows.end(),
                    [&label](const Row &r) { return r.label == label; }))
                memoryRows.append({ label, QStringLiteral("rss"), {},
                    at({ QStringLiteral("rss_kib"), key }, 1.0 / 1024), 1 });
        }
    }
    // Rows are ordered by step count as a number. In "(e) RSS MiB at 500 steps", space-separated
    // field 4 is "500", so 500 sorts before 1000, where a string sort would not. A non-numeric key
    // reads as 0 and sorts first.
    std::sort(memoryRows.begin(), memoryRows.end(), [](const Row &a, const Row &b) {
        return a.label.section(QLatin1Char(' '), 4, 4).toInt()
            < b.label.section(QLatin1Char(' '), 4, 4).toInt();
    });
    // Table order: the fixed rows, then memory, then start-up, then the idle rows page by page.
    QList<Row> allRows = rows + memoryRows;
    allRows.append({ QStringLiteral("(f) process start->frame ms"), QStringLiteral("startup"), {},
        at({ QStringLiteral("process_start_to_first_frame_ms") }), 0 });
    allRows.append({ QStringLiteral("(f) main()->first frame ms"), QStringLiteral("startup"), {},
        at({ QStringLiteral("main_to_first_frame_ms") }), 0 });
    // Each pair is the page value as it appears in runs, then the name used in the label.
    const QList<QPair<QString, QString>> pages = {
        { QStringLiteral("login"), QStringLiteral("login") },
        { QStringLiteral("characters"), QStringLiteral("characters") },
        { QStringLiteral("game"), QStringLiteral("game with map") },
        { QStringLiteral("login-failed"), QStringLiteral("failed login") },
        { QStringLiteral("game-refused"), QStringLiteral("refused game") },
    };
    for (const auto &[page, name] : pages) {
        allRows.append({ QStringLiteral("(g) idle, %1: frames/s").arg(name), QStringLiteral("idle"),
            page, at({ QStringLiteral("frames_per_second") }), 1 });
        allRows.append(
            { QStringLiteral("(g) idle, %1: CPU %").arg(name), QStringLiteral("idle"), page,
                [](const QJsonObject &o) -> Value {
                    const Value cpu = number(o, { QStringLiteral("process_cpu_seconds") });
                    const Value s = number(o, { QStringLiteral("seconds") });
                    // CPU share is 100 times CPU seconds over wall seconds: 0.6 s over 30 s gives
                    // 2.0. A missing or zero duration gives no value.
                    return cpu && s && *s > 0 ? Value(100 * *cpu / *s) : std::nullopt;
                },
                1 });
    }

    // The whole report is built up in text and written in one go once all sections are done.
    QString text;
    const auto line = [&text](const QString &s) { text += s + QLatin1Char('\n'); };
    line(QStringLiteral("Tavra benchmark suite"));
    // QJsonObject iterates keys in sorted order, so the meta lines come out alphabetically, not in
    // command-line order.
    for (auto it = meta.constBegin(); it != meta.constEnd(); ++it)
        line(QStringLiteral("  %1: %2").arg(it.key(), it.value().toString()));
    line(QStringLiteral("  ours = the pages as built; reference = the Grid/Repeater map "
                        "(bench/reference); ratio = ours / reference"));
    // For each display, the first run that reports "graphics" describes the platform; the break
    // keeps it to one line per display.
    for (const QString &display : kDisplays) {
        for (const Run &run : runs) {
            if (run.display == display && run.result.contains(QStringLiteral("graphics"))) {
                line(QStringLiteral("  %1: platform %2, %3 rendering, %4")
                         .arg(display, run.result.value(QStringLiteral("platform")).toString(),
                             run.result.value(QStringLiteral("graphics")).toString(),
                             run.result.value(QStringLiteral("render_thread")).toBool()
                                 ? QStringLiteral("render thread")
                                 : QStringLiteral("rendered on the GUI thread")));
                break;
            }
        }
    }
    line(QString());
    // Wide enough for the longest label, so the columns line up.
    int labelWidth = 36;
    // The label column is at least 36 characters and grows to fit the longest label of any row,
    // printed or not.
    for (const Row &row : allRows)
        labelWidth = std::max(labelWidth, int(row.label.size()));
    // Every value cell is 10 characters, with three per display: ours, reference and ratio.
    constexpr int kCell = 10;
    QString head = QString().leftJustified(labelWidth);
    QString sub = QStringLiteral("figure").leftJustified(labelWidth);
    for (const QString &display : kDisplays) {
        // The display name is padded across its three cells, 30 characters, to sit above them.
        head += QStringLiteral(" | ") + display.leftJustified(3 * kCell);
        sub += QStringLiteral(" | ") + QStringLiteral("ours").rightJustified(kCell)
            + QStringLiteral("reference").rightJustified(kCell)
            + QStringLiteral("ratio").rightJustified(kCell);
    }
    line(head);
    line(sub);
    // The rule is exactly as wide as the subheading line.
    line(QString(sub.size(), QLatin1Char('-')));

    QJsonArray table;
    for (const Row &row : allRows) {
        QString out = row.label.leftJustified(labelWidth);
        QJsonObject entry { { QStringLiteral("figure"), row.label } };
        // any becomes true when any display has a value for ours or reference. A row with none is
        // left out of both the text and the JSON, so only the scenarios that actually ran show up.
        bool any = false;
        for (const QString &display : kDisplays) {
            const Value ours
                = median(runs, display, kVariants.at(0), row.scenario, row.page, row.pick);
            const Value reference
                = median(runs, display, kVariants.at(1), row.scenario, row.page, row.pick);
            const Value r = ratio(ours, reference);
            any = any || ours || reference;
            out += QStringLiteral(" | ") + format(ours, row.decimals).rightJustified(kCell)
                + format(reference, row.decimals).rightJustified(kCell)
                + format(r, 2).rightJustified(kCell);
            // The JSON entry holds one object per display, keyed by the display's name.
            entry.insert(display,
                QJsonObject { { QStringLiteral("ours"), json(ours) },
                    { QStringLiteral("reference"), json(reference) },
                    { QStringLiteral("ratio"), json(r) } });
        }
        if (!any)
            continue;
        line(out);
        table.append(entry);
    }

    // The receive path has no pages, so no variants: one figure each.
    const auto single = [&runs](const QString &bench, const QString &key) -> Value {
        // The first run of that bench supplies the figure; later runs of the same bench are
        // ignored and not averaged.
        for (const Run &run : runs) {
            if (run.bench == bench)
                return number(run.result, { key });
        }
        return std::nullopt;
    };
    // A missing bench or key prints "-" and becomes null in the JSON.
    const Value decode = single(QStringLiteral("decode"), QStringLiteral("decode_us_per_chunk"));
    const Value receive = single(QStringLiteral("receive"), QStringLiteral("receive_us_per_step"));
    line(QString());
    line(QStringLiteral("(d) receive path, no QML"));
    // The label is padded to the main table's label width, then followed by a single cell.
    line(QStringLiteral("    decode, us per MapChunk frame").leftJustified(labelWidth)
        + format(decode, 2).rightJustified(kCell));
    line(QStringLiteral("    into the models, us per step").leftJustified(labelWidth)
        + format(receive, 2).rightJustified(kCell));

    // How walking feels against the local world over a slow link: one
    // column per link setting, the targets beside.
    struct Link {
        // The column heading, which is also the JSON key for this link setting.
        QString name;
        // Matched exactly, as an integer, against the run's latency_ms. A missing field reads as
        // 0, so such runs fall into the "0" column.
        int latency;
        int jitter;
        // Matched against stall_ms in the same way as latency and jitter.
        int stall;
    };
    const QList<Link> links = {
        { QStringLiteral("0"), 0, 0, 0 },
        { QStringLiteral("100 +-50"), 100, 50, 0 },
        { QStringLiteral("200 +-50"), 200, 50, 0 },
        { QStringLiteral("200+-50 st"), 200, 50, 300 },
    };
    // The same median rule as median() above, but runs are selected by bench "feel", display and
    // the three link integers instead of variant and page.
    const auto feel = [&runs](const QString &display, const Link &link, const Pick &pick) {
        QList<double> values;
        for (const Run &run : runs) {
            const QJsonObject &r = run.result;
            if (run.bench != QLatin1String("feel") || run.display != display
                || r.value(QStringLiteral("latency_ms")).toInt() != link.latency
                || r.value(QStringLiteral("jitter_ms")).toInt() != link.jitter
                || r.value(QStringLiteral("stall_ms")).toInt() != link.stall)
                continue;
            if (const Value v = pick(r))
                values.append(*v);
        }
        // An empty optional prints "-" and becomes null in the JSON.
        if (values.isEmpty())
            return Value();
        std::sort(values.begin(), values.end());
        const qsizetype n = values.size();
        return Value(n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2);
    };
    // One row of the feel table; target is only text printed and stored beside the values and is
    // never compared with them.
    struct FeelRow {
        QString label;
        Pick pick;
        int decimals;
        QString target;
    };
    const QList<FeelRow> feelRows = {
        { QStringLiteral("key down -> first moved frame, median ms"),
            at({ QStringLiteral("key_to_motion"), QStringLiteral("median_ms") }), 1,
            QStringLiteral("200+-50 within 20 of 0") },
        { QStringLiteral("held-key pace, % of one a step"),
            at({ QStringLiteral("held"), QStringLiteral("pace_percent") }), 1,
            QStringLiteral(">= 95") },
        { QStringLiteral("click to walk 10 cells, median s"),
            at({ QStringLiteral("click_walk"), QStringLiteral("median_s") }), 2,
            QStringLiteral("<= 2.45 (ideal 2.2)") },
        { QStringLiteral("click to walk 10 cells, slowest s"),
            at({ QStringLiteral("click_walk"), QStringLiteral("max_s") }), 2,
            QStringLiteral("<= 2.45") },
        { QStringLiteral("other player: largest jump, tiles"),
            at({ QStringLiteral("other_player"), QStringLiteral("largest_jump_tiles") }), 2,
            QStringLiteral("<= 1") },
        { QStringLiteral("other player: longest pause ms"),
            at({ QStringLiteral("other_player"), QStringLiteral("longest_pause_ms") }), 0,
            QStringLiteral("<= half a step (110)") },
        { QStringLiteral("steps refused as too soon"),
            at({ QStringLiteral("steps_refused_too_soon") }), 0, QStringLiteral("0") },
        { QStringLiteral("steps refused as blocked"),
            at({ QStringLiteral("steps_refused_blocked") }), 0, QStringLiteral("0") },
        { QStringLiteral("open cells wrongly closed"),
            at({ QStringLiteral("cells_wrongly_closed") }), 0, QStringLiteral("0") },
    };
    QJsonArray feelTable;
    for (const QString &display : kDisplays) {
        bool any = false;
        // A display's feel section prints only if at least one feel run used that display.
        for (const Run &run : runs)
            any = any || (run.bench == QLatin1String("feel") && run.display == display);
        if (!any)
            continue;
        line(QString());
        // The heading is padded to the label width, but a longer heading is not cut.
        QString head = QStringLiteral("(h) feel, %1: round trip ms +- jitter; st = 300 ms "
                                      "stalls every 3 s")
                           .arg(display)
                           .leftJustified(labelWidth);
        line(head);
        QString columns = QStringLiteral("figure").leftJustified(labelWidth);
        // Link columns are 12 characters wide, not kCell, to fit names such as "200+-50 st".
        for (const Link &link : links)
            columns += link.name.rightJustified(12);
        columns += QStringLiteral("   target");
        line(columns);
        line(QString(columns.size(), QLatin1Char('-')));
        for (const FeelRow &row : feelRows) {
            QString out = row.label.leftJustified(labelWidth);
            QJsonObject entry { { QStringLiteral("figure"), row.label },
                { QStringLiteral("display"), display }, { QStringLiteral("target"), row.target } };
            for (const Link &link : links) {
                const Value v = feel(display, link, row.pick);
                out += format(v, row.decimals).rightJustified(12);
                // Each value is keyed by the link name, so an entry has one key per link setting.
                entry.insert(link.name, json(v));
            }
            // The target text follows the last column after three spaces.
            line(out + QStringLiteral("   ") + row.target);
            feelTable.append(entry);
        }
    }

    // The text goes to stdout before OUT.json is opened, so the tables still print when that file
    // cannot be written, though the exit code is then 2.
    std::fputs(text.toUtf8().constData(), stdout);

    // Output layout: the meta pairs, the main table, the feel table, the two receive-path figures,
    // and every input object unchanged.
    QJsonObject document { { QStringLiteral("meta"), meta }, { QStringLiteral("table"), table },
        { QStringLiteral("feel"), feelTable },
        { QStringLiteral("receive_path"),
            QJsonObject { { QStringLiteral("decode_us_per_chunk"), json(decode) },
                { QStringLiteral("receive_us_per_step"), json(receive) } } },
        { QStringLiteral("runs"), raw } };
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "bench_report: cannot write %s\n", argv[2]);
        return 2;
    }
    // toJson() writes the indented form.
    out.write(QJsonDocument(document).toJson());
    return 0;
}
