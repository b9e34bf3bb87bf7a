/*
 * Turns JSON payloads into tree models and compares the rows, texts, roles and colours that come
 * out with hand-written expectations. Most tests parse a payload, build a model and look rows up
 * by key through ROLE_KEY; a few call the status, handled and flag functions directly. Tests that
 * replace a tree drive a TreeModel by hand instead: rows_of() makes the rows, tree_update() pairs
 * them with the tree now shown, and show() applies the result. The application palette is shared
 * state, because expected colours depend on its window colour, so it is set again before each
 * test.
 */
#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QPalette>
#include <QtTest>

#include "api/json_read.h"
#include "core/icons.h"
#include "core/tree_model.h"
#include "support/fresh_tree.h"

using namespace Qt::StringLiterals;
using korvel::build_tree_model;
using korvel::json;
using korvel::Target;

namespace {

// Text that does not parse gives a null json, which builds a tree without rows, so a broken
// fixture shows up as a failed comparison in the test that uses it and not as an error here.
json fixture(const std::string& name)
{
    std::ifstream file(std::string(KORVEL_FIXTURES) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return korvel::parse_json(text.str()).value_or(json());
}

// Works on a copy of the current palette, so the other roles keep their colours. The change
// applies to the whole application and lasts until the next call, beyond the test that made it.
void use_window_color(const QColor& window)
{
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Window, window);
    QGuiApplication::setPalette(palette);
}

// Depth first, one line per row: two spaces per level, the row key, the name.
void outline_rows(const QAbstractItemModel& model, const QModelIndex& parent, int depth,
                  QStringList& lines)
{
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex row = model.index(r, 0, parent);
        // The indent is computed from the depth, so a row at depth 2 starts with four spaces and a
        // root row with none. Nesting, order, keys and names can then all be checked with one
        // string comparison.
        lines << QString(depth * 2, u' ') + row.data(korvel::ROLE_KEY).toString() + u' '
                     + row.data().toString();
        outline_rows(model, row, depth + 1, lines);
    }
}

QString outline(const QAbstractItemModel& model)
{
    QStringList lines;
    outline_rows(model, {}, 0, lines);
    return lines.join(u'\n');
}

// The first cell of the first row with the key, depth first; invalid when none has it.
QModelIndex find_key(const QAbstractItemModel& model, const QString& key,
                     const QModelIndex& parent = {})
{
    // The default parent is the invalid index, which stands for the root. A row is tested before
    // its children are searched, and a key that occurs twice gives the earlier row. The result is
    // a plain QModelIndex, so it must be looked up again after a model reset.
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex row = model.index(r, 0, parent);
        if (row.data(korvel::ROLE_KEY).toString() == key) {
            return row;
        }
        if (const QModelIndex found = find_key(model, key, row); found.isValid()) {
            return found;
        }
    }
    return {};
}

// The cells of the row that `first` starts.
QList<QModelIndex> row_of(const QModelIndex& first)
{
    // The index must be valid, since an invalid one has no model to ask for the column count.
    // Callers either check the index first or look up a key that the payload is known to produce.
    QList<QModelIndex> cells;
    for (int c = 0; c < first.model()->columnCount(); ++c) {
        cells << first.siblingAtColumn(c);
    }
    return cells;
}

// A cell without display data reads as an empty string, so comparing with QString() accepts both a
// missing and an empty text.
QString text(const QModelIndex& cell)
{
    return cell.data().toString();
}

// A cell without a decoration gives a null icon, which is how a test can tell that a cell has no
// dot.
QIcon icon(const QModelIndex& cell)
{
    return cell.data(Qt::DecorationRole).value<QIcon>();
}

// The model must store a QBrush under this role. A cell without one would read as the colour of a
// default brush and fail the comparison.
QColor foreground(const QModelIndex& cell)
{
    return cell.data(Qt::ForegroundRole).value<QBrush>().color();
}

// Samples the middle of a 12 by 12 rendering, where the fill is solid; pixels near the edge could
// be blended with the background and would not match an exact colour.
QColor dot_center(const QModelIndex& cell)
{
    return icon(cell).pixmap(12, 12).toImage().pixelColor(6, 6);
}

// An id passed as {} stands for a part that the row's target does not have. A check, for example,
// fills in host and plugin and leaves group and port empty.
Target target(korvel::TargetKind kind, korvel::Id group, korvel::Id host, korvel::Id plugin,
              korvel::Id port, const QString& name)
{
    return Target{kind, group, host, plugin, port, name};
}

} // namespace

// Qt Test runs the private slots. A slot whose name ends in _data fills a table first, and the
// slot of the same name without that ending then runs once per table row, reading the columns with
// QFETCH by name and type.
class TestTreeModel : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row. White is the background that the light colours
    // below are written for, and setting it here undoes the dark window that one test leaves
    // behind.
    void init() { use_window_color(QColor(0xff, 0xff, 0xff)); }

    // Each payload is valid JSON that holds no usable record, so the builder has to skip wrong
    // shapes at three levels: the payload itself, its four lists, and the elements in them.
    void payload_without_rows_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::newRow("empty object") << u"{}"_s;
        QTest::newRow("null") << u"null"_s;
        QTest::newRow("list") << u"[1, 2]"_s;
        QTest::newRow("text") << u"\"groups\""_s;
        QTest::newRow("members of other types")
            << u"{\"groups\": {}, \"hosts\": 3, \"plugins\": null, \"ports\": \"x\"}"_s;
        // The object in plugins is a record by type but has no ids, so it must give no row either.
        QTest::newRow("elements that are not records")
            << u"{\"groups\": [1, null, []], \"hosts\": [\"h\", 2], \"plugins\": [{}]}"_s;
    }

    // Columns and titles do not depend on the payload: an empty tree still has all five headers.
    void payload_without_rows()
    {
        QFETCH(QString, payload);
        const std::unique_ptr<korvel::TreeModel> model =
            build_tree_model(json::parse(payload.toStdString()));
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(model->columnCount(), 5);
        QStringList titles;
        for (int c = 0; c < model->columnCount(); ++c) {
            titles << model->headerData(c, Qt::Horizontal).toString();
        }
        QCOMPARE(titles,
                 (QStringList{u"Namn"_s, u"Status"_s, u"Utdata"_s, u"Senast OK"_s, u"Flaggor"_s}));
    }

    void rows_follow_payload_order()
    {
        // The expected outline lists p:10:2 before p:10:1 and sp:7 before sp:5, which sorting by
        // id would not give. It also has h:10 with its checks under both g:2 and g:4, so a key can
        // occur more than once in a model.
        const std::unique_ptr<korvel::TreeModel> model =
            build_tree_model(fixture("tree_order.json"));
        // An ancestor is appended when first needed, ahead of the group that needed it; child
        // groups come before hosts, checks before ports; a host listed twice appears twice; a
        // check of an unknown host is not shown.
        QCOMPARE(outline(*model), uR"(g:2 B
  g:1 A
    h:11 db  (10.0.0.2)
  g:3 C
  h:10 web  (10.0.0.1)
    p:10:2 disk
    p:10:1 cpu
  h:12 switch  (10.0.0.3)
    p:12:1 ping
    sp:7 ge-0/0/2
    sp:5 ge-0/0/1
g:5 E
  g:6 F
    g:4 D
      h:10 web  (10.0.0.1)
        p:10:2 disk
        p:10:1 cpu)"_s);
    }

    // A first tree, and a tree after rebuild_next(), reset the model with all its rows at
    // once: watchers see one reset, no insertions and no changes of data.
    void rebuild_replaces_every_row_in_the_same_model()
    {
        korvel::TreeModel model;
        // Attached while the model is still empty, so it checks the model's signals and indexes
        // through each later change and reports a breach as a test failure.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The null first argument says that no tree is shown yet; later calls pass model.shown()
        // instead.
        QVERIFY(model.show(tree_update(nullptr, korvel::rows_of(fixture("tree_order.json")))));
        // The spies are made after the first tree is in place, so its reset is not counted and the
        // expected 1 belongs to the second show() alone.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.rebuild_next();
        QVERIFY(model.show(
            tree_update(model.shown(), korvel::rows_of(fixture("tree_synthetic.json")))));
        // The synthetic fixture has six root rows: g:50, g:2, g:3, g:-, g:77 and g:78.
        QCOMPARE(model.rowCount(), 6);
        QCOMPARE(resets.size(), 1);
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(model.headerData(4, Qt::Horizontal).toString(), u"Flaggor"_s);
        // The key h:11 is in both fixtures, named db in the first and null-group in the second, so
        // the text proves that the row was replaced and not kept because its key matched.
        QVERIFY(text(find_key(model, u"h:11"_s)).startsWith(u"null-group"));
        // This check exists in the first fixture only; finding it here would mean that an old row
        // survived the reset.
        QVERIFY(!find_key(model, u"p:10:2"_s).isValid());
        model.rebuild_next();
        // Going from a full tree to an empty one takes the same path and must leave no rows
        // behind.
        model.show(tree_update(model.shown(), korvel::rows_of(json::object())));
        QCOMPARE(model.rowCount(), 0);
    }

    // A row knows its key without making it: every row of a tree has its own key, and no
    // other row's, nor a key that differs in any part.
    void rows_know_their_keys()
    {
        // The fixture is extended with checks and a port so that each kind of key occurs, with
        // numbers picked so that near misses can be built from them.
        json payload = fixture("tree_synthetic.json");
        payload["plugins"] = json::parse(R"([{"host_id": 10, "plugin_id": 12},
                                               {"host_id": 1, "plugin_id": 210}])");
        // The fixture has no host 1, and a check of an unknown host gets no row, so p:1:210 needs
        // this host to exist.
        payload["hosts"].push_back({{"id", 1}, {"group_id", 2}});
        payload["ports"] = json::parse(R"([{"host_id": 10, "port_id": 7}])");
        const std::shared_ptr<const korvel::TreeRows> rows = korvel::rows_of(payload);
        QStringList keys;
        for (const korvel::TreeRow& row : rows->rows) {
            keys << row.key();
        }
        // Makes sure that a group without an id, a check and a port are really among the rows;
        // otherwise the loops below could pass without testing those forms.
        QVERIFY(keys.contains(u"g:-"_s) && keys.contains(u"p:10:12"_s) && keys.contains(u"sp:7"_s));
        for (const korvel::TreeRow& row : rows->rows) {
            // Compares each row with the key of each row, itself included. The expected value is
            // string equality, so has_key() has to agree with key() without building the string.
            for (const QString& key : keys) {
                QCOMPARE(row.has_key(key), key == row.key());
            }
            // Each odd key is close to a real one: p:1:0210 and h:01 add a leading zero, p:101:2
            // moves the colon in p:10:12, p:10:1 is a prefix of it, g: lacks the id part, sp:7:1
            // has a part too many, x:7 has another prefix, and the last is null.
            for (const QString& odd : {u"p:1:0210"_s, u"p:101:2"_s, u"p:10:1"_s, u"h:01"_s, u"g:"_s,
                                       u"sp:7:1"_s, u"x:7"_s, QString()}) {
                QVERIFY(!row.has_key(odd));
            }
        }
    }

    // Nothing edits the overview: every cell is read-only, as it has always been.
    void cells_are_read_only()
    {
        const std::unique_ptr<korvel::TreeModel> model = build_tree_model(
            json::parse(R"({"hosts": [{"id": 1, "status": "warning", "name": "a"}]})"));
        // The host names no group, so it sits under a made-up group at root row 0, and the host is
        // that group's first child.
        const QModelIndex host = model->index(0, 0, model->index(0, 0));
        for (const QModelIndex& cell : row_of(host)) {
            // The flags lack ItemIsEditable, while the drag and drop flags are present. The
            // comparison is exact, so a flag added to the model later fails here too.
            QCOMPARE(cell.flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled
                                       | Qt::ItemIsDropEnabled);
            QVERIFY(!model->setData(cell, u"x"_s));
        }
        // The name is unchanged after the refused edits. A host without an address still gets its
        // parentheses, hence the empty pair after two spaces.
        QCOMPARE(text(host), u"a  ()"_s);
    }

    void synthetic_groups()
    {
        const std::unique_ptr<korvel::TreeModel> model =
            build_tree_model(fixture("tree_synthetic.json"));
        // Made-up groups hang at the root: one for a missing parent during the groups pass,
        // then one per missing group id in the order of the first host that needs it; hosts
        // without a group (absent or null) share one.
        QCOMPARE(outline(*model), uR"(g:50 Utan grupp
  g:1 Core
g:2 Edge
  h:15 edge-1  ()
g:3 Lab
g:- Utan grupp
  h:10 no-group  ()
  h:11 null-group  ()
g:77 Utan grupp
  h:12 gone-a  ()
  h:14 gone-c  ()
g:78 Utan grupp
  h:13 gone-b  ())"_s);

        // Both made-up groups have the same name, but the target tells them apart: hosts without a
        // group id give a target with no ids at all, while a missing group keeps the id that the
        // hosts referred to.
        const QModelIndex no_group = find_key(*model, u"g:-"_s);
        QCOMPARE(no_group.data(korvel::ROLE_TARGET).value<Target>(),
                 target(korvel::TargetKind::group, {}, {}, {}, {}, u"Utan grupp"_s));
        QCOMPARE(find_key(*model, u"g:77"_s).data(korvel::ROLE_TARGET).value<Target>(),
                 target(korvel::TargetKind::group, 77, {}, {}, {}, u"Utan grupp"_s));

        // The colour is written as QColor::name() returns it, in lower case with a leading hash,
        // because it is compared as text.
        struct Expected {
            QString key;
            QString status;
            QString color;
        };
        const std::vector<Expected> expected{
            {u"g:50"_s, u"CRITICAL"_s, u"#b91c1c"_s}, // the real child group's own status
            {u"g:-"_s, u"WARNING"_s, u"#b45309"_s},   // the handled critical host counts as ok
            {u"g:77"_s, u"STALE"_s, u"#92400e"_s},    {u"g:78"_s, u"UNKNOWN"_s, u"#6d28d9"_s},
            {u"g:2"_s, u"NONE"_s, u"#9ca3af"_s}, // a real group keeps the payload's word
        };
        // The visible status is in upper case and ROLE_STATUS holds the lower-case word. Status
        // text and dot share one colour, and a group made from a handled host is not handled
        // itself.
        for (const Expected& e : expected) {
            const QModelIndex group = find_key(*model, e.key);
            const QList<QModelIndex> cells = row_of(group);
            QCOMPARE(text(cells[1]), e.status);
            QCOMPARE(foreground(cells[1]).name(), e.color);
            QCOMPARE(group.data(korvel::ROLE_STATUS).toString(), e.status.toLower());
            QCOMPARE(group.data(korvel::ROLE_HANDLED).toBool(), false);
            QCOMPARE(dot_center(group).name(), e.color);
            QCOMPARE(text(cells[4]), QString());
        }
    }

    // The cases pin the order of the words in pairs: stale beats critical, warning beats unknown,
    // and ignored beats none. A handled host enters as ok whatever its own status, so warning with
    // a handled critical gives WARNING and not CRITICAL.
    void synthetic_status_aggregates_children_data()
    {
        QTest::addColumn<QStringList>("children"); // status words; "!" marks a handled host
        QTest::addColumn<QString>("shown");

        QTest::newRow("handled child counts as ok")
            << QStringList{u"warning"_s, u"critical!"_s} << u"WARNING"_s;
        QTest::newRow("stale over critical")
            << QStringList{u"critical"_s, u"stale"_s} << u"STALE"_s;
        QTest::newRow("all none") << QStringList{u"none"_s, u"none"_s} << u"NONE"_s;
        // Status words match in lower case only, so OK is as unknown as bogus, and the group stays
        // at none.
        QTest::newRow("outside words") << QStringList{u"bogus"_s, u"OK"_s} << u"NONE"_s;
        QTest::newRow("outside word then ok") << QStringList{u"bogus"_s, u"ok"_s} << u"OK"_s;
        QTest::newRow("ignored over none") << QStringList{u"none"_s, u"ignored"_s} << u"IGNORED"_s;
        QTest::newRow("all handled") << QStringList{u"critical!"_s, u"unknown!"_s} << u"OK"_s;
        QTest::newRow("empty word dropped") << QStringList{QString()} << u"NONE"_s;
        QTest::newRow("warning over unknown")
            << QStringList{u"unknown"_s, u"warning"_s} << u"WARNING"_s;
    }

    void synthetic_status_aggregates_children()
    {
        QFETCH(QStringList, children);
        QFETCH(QString, shown);

        json hosts = json::array();
        for (const QString& child : children) {
            const bool handled = child.endsWith(u'!');
            // Ids count up from 1 because a host without an id gets no row. For critical! the mark
            // is cut off, giving the status critical and a handled member below.
            json host = {{"id", hosts.size() + 1},
                         {"status", (handled ? child.chopped(1) : child).toStdString()}};
            // An unmarked host gets no handled member at all instead of a false one. It has no
            // checks either, so an alarming status stays unhandled.
            if (handled) {
                host["handled"] = true;
            }
            hosts.push_back(host);
        }
        // None of the hosts has a group id, so they all share one made-up root row, and its status
        // is the aggregate under test.
        const std::unique_ptr<korvel::TreeModel> model = build_tree_model({{"hosts", hosts}});
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(text(model->index(0, 1)), shown);
        QCOMPARE(model->index(0, 0).data(korvel::ROLE_STATUS).toString(), shown.toLower());
    }

    // Calls the ranking on plain words, without hosts or handled flags. The result starts at none,
    // so an empty list and a list of unknown words both give none.
    void aggregate_status_picks_the_first_worst_data()
    {
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QString>("worst");
        QTest::newRow("empty") << QStringList{} << u"none"_s;
        QTest::newRow("outside word never replaces none") << QStringList{u"bogus"_s} << u"none"_s;
        QTest::newRow("ranks") << QStringList{u"ok"_s, u"pending"_s, u"unknown"_s, u"warning"_s}
                               << u"warning"_s;
        QTest::newRow("stale ranks highest")
            << QStringList{u"stale"_s, u"critical"_s} << u"stale"_s;
        // Critical with a capital is an unknown word and is passed over, so ok wins although it
        // ranks far lower than critical.
        QTest::newRow("case matters") << QStringList{u"Critical"_s, u"ok"_s} << u"ok"_s;
    }

    void aggregate_status_picks_the_first_worst()
    {
        QFETCH(QStringList, statuses);
        QFETCH(QString, worst);
        QCOMPARE(korvel::aggregate_status(statuses), worst);
    }

    // A handled member that is present decides by its truth value, even when it is null. Only when
    // it is absent is the answer derived: the status must be alarming and the check acknowledged
    // or set to dnd.
    void check_handled_presence_rule_data()
    {
        QTest::addColumn<QString>("check");
        QTest::addColumn<bool>("handled");
        QTest::newRow("false wins over acknowledged")
            << uR"({"status":"critical","handled":false,"acknowledged":true})"_s << false;
        QTest::newRow("null is present and falsy")
            << uR"({"status":"critical","handled":null,"dnd":true})"_s << false;
        QTest::newRow("true wins over ok") << uR"({"status":"ok","handled":true})"_s << true;
        // A list with an element counts as true, even if that element is 0; no status is needed
        // because the member is present.
        QTest::newRow("truthy list") << uR"({"handled":[0]})"_s << true;
        QTest::newRow("derived: acknowledged critical")
            << uR"({"status":"critical","acknowledged":true})"_s << true;
        QTest::newRow("derived: dnd stale") << uR"({"status":"stale","dnd":1})"_s << true;
        QTest::newRow("derived: ok is never handled")
            << uR"({"status":"ok","acknowledged":true})"_s << false;
        // Without a status the check counts as pending, which is not alarming, so the
        // acknowledgement has no effect.
        QTest::newRow("derived: pending by default") << uR"({"acknowledged":true})"_s << false;
        QTest::newRow("derived: alarming untouched")
            << uR"({"status":"warning","acknowledged":false})"_s << false;
    }

    void check_handled_presence_rule()
    {
        QFETCH(QString, check);
        QFETCH(bool, handled);
        QCOMPARE(korvel::check_handled(json::parse(check.toStdString())), handled);
    }

    // A handled member on the host settles the matter before any check is read. Without it, the
    // host must be alarming, have at least one alarming check, and have all its alarming checks
    // handled.
    void host_handled_rules_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("checks");
        QTest::addColumn<bool>("handled");
        const QString acked = uR"({"status":"critical","acknowledged":true})"_s;
        QTest::newRow("null handled: checks not looked at")
            << uR"({"status":"critical","handled":null})"_s << u"[" + acked + u"]" << false;
        QTest::newRow("present false")
            << uR"({"status":"critical","handled":false})"_s << u"[" + acked + u"]" << false;
        QTest::newRow("present true") << uR"({"status":"ok","handled":true})"_s << u"[]"_s << true;
        // The ok check is not alarming and is left out, so one acknowledged critical check is
        // enough to make the host handled.
        QTest::newRow("only alarming check acknowledged")
            << uR"({"status":"critical"})"_s << u"[{\"status\":\"ok\"}, " + acked + u"]" << true;
        QTest::newRow("second alarming check open")
            << uR"({"status":"critical"})"_s << u"[" + acked + uR"(, {"status":"warning"}])"
            << false;
        QTest::newRow("alarming without alarming checks")
            << uR"({"status":"warning"})"_s << uR"([{"status":"ok"}])"_s << false;
        QTest::newRow("not alarming") << uR"({"status":"ok"})"_s << u"[" + acked + u"]" << false;
        QTest::newRow("status defaults to none") << u"{}"_s << u"[" + acked + u"]" << false;
        // The first check is acknowledged, but its own false wins by the rule for checks, so one
        // alarming check is still open and the host is not handled.
        QTest::newRow("check's own handled wins")
            << uR"({"status":"stale"})"_s
            << uR"([{"status":"critical","handled":false,"acknowledged":true}, {"status":"unknown","dnd":true}])"_s
            << false;
        QTest::newRow("mixed ways of handling")
            << uR"({"status":"stale"})"_s
            << uR"([{"status":"critical","handled":true}, {"status":"unknown","dnd":true}])"_s
            << true;
    }

    void host_handled_rules()
    {
        QFETCH(QString, host);
        QFETCH(QString, checks);
        QFETCH(bool, handled);
        // The parsed list has to stay alive and unchanged until the call below, since the vector
        // holds pointers to its elements. For the same reason the loop takes each record by
        // reference; a copy would leave dangling pointers.
        const json records = json::parse(checks.toStdString());
        std::vector<const json*> pointers;
        for (const json& record : records) {
            pointers.push_back(&record);
        }
        QCOMPARE(korvel::host_handled(json::parse(host.toStdString()), pointers), handled);
    }

    void handled_rows_are_muted()
    {
        // Two critical hosts with opposite outcomes. Host 1 has an ok check and an acknowledged
        // critical port, so nothing alarming is open. Host 2 has two acknowledged critical checks,
        // but the second says handled false, which keeps both that check and the host open.
        const json payload = json::parse(R"({
            "groups": [{"id": 1, "name": "G"}],
            "hosts": [{"id": 1, "group_id": 1, "name": "sw", "status": "critical"},
                      {"id": 2, "group_id": 1, "name": "srv", "status": "critical"}],
            "plugins": [{"host_id": 1, "plugin_id": 1, "status": "ok"},
                        {"host_id": 2, "plugin_id": 1, "status": "critical", "acknowledged": true},
                        {"host_id": 2, "plugin_id": 2, "status": "critical", "acknowledged": true, "handled": false}],
            "ports": [{"host_id": 1, "port_id": 9, "status": "critical", "acknowledged": true}]})");
        const std::unique_ptr<korvel::TreeModel> model = build_tree_model(payload);

        struct Expected {
            QString key;
            bool handled;
            QString color;
        };
        const std::vector<Expected> expected{
            {u"p:2:1"_s, true, u"#a65353"_s}, {u"p:2:2"_s, false, u"#b91c1c"_s},
            {u"h:2"_s, false, u"#b91c1c"_s}, // its second alarming check is not handled
            {u"sp:9"_s, true, u"#a65353"_s},  {u"h:1"_s, true, u"#a65353"_s}, // its ports count
        };
        // Handling a row changes its colour and ROLE_HANDLED but not its status: all five rows
        // still report critical, and the handled ones go from #b91c1c to the muted #a65353 in both
        // text and dot.
        for (const Expected& e : expected) {
            const QModelIndex item = find_key(*model, e.key);
            // Has to come before row_of(), which needs a valid index, and names the missing key in
            // the failure message.
            QVERIFY2(item.isValid(), qPrintable(e.key));
            QCOMPARE(item.data(korvel::ROLE_HANDLED).toBool(), e.handled);
            QCOMPARE(item.data(korvel::ROLE_STATUS).toString(), u"critical"_s);
            QCOMPARE(foreground(row_of(item)[1]).name(), e.color);
            QCOMPARE(dot_center(item).name(), e.color);
        }
    }

    void dots_are_shared_within_a_build_and_follow_the_look()
    {
        const json payload = json::parse(R"({
            "hosts": [{"id": 1, "status": "ok"}],
            "plugins": [{"host_id": 1, "plugin_id": 1, "status": "critical"},
                        {"host_id": 1, "plugin_id": 2, "status": "critical"},
                        {"host_id": 1, "plugin_id": 3, "status": "critical", "dnd": true}]})");
        korvel::TreeModel model;
        model.show(tree_update(nullptr, korvel::rows_of(payload)));
        // Equal cache keys mean that two QIcon values share the same data, so this checks that
        // rows with the same look reuse one icon. The third check is critical too, but dnd makes
        // it handled, so it needs the muted dot.
        const qint64 plain = icon(find_key(model, u"p:1:1"_s)).cacheKey();
        QCOMPARE(icon(find_key(model, u"p:1:2"_s)).cacheKey(), plain);
        QVERIFY(icon(find_key(model, u"p:1:3"_s)).cacheKey() != plain);
        QCOMPARE(dot_center(find_key(model, u"p:1:3"_s)).name(), u"#a65353"_s);

        // The payload stays the same across the rebuild, so a different colour can come only from
        // the darker window: critical goes from #b91c1c to #ff8080 and its muted form from #a65353
        // to #cf9292.
        use_window_color(QColor::fromString("#171e2b"));
        model.rebuild_next();
        model.show(tree_update(model.shown(), korvel::rows_of(payload)));
        // Looked up again because the reset made the indexes of the old tree invalid.
        const QModelIndex check = find_key(model, u"p:1:1"_s);
        QCOMPARE(dot_center(check).name(), u"#ff8080"_s);
        QCOMPARE(foreground(row_of(check)[1]).name(), u"#ff8080"_s);
        QCOMPARE(dot_center(find_key(model, u"p:1:3"_s)).name(), u"#cf9292"_s);
    }

    // Members count by truth value, so 0 and an empty string are off while 1 and a non-empty
    // string are on. The entry's own dnd replaces the note about dnd further down, and two parts
    // are joined by a middle dot.
    void rollup_flags_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("flags");
        QTest::newRow("none") << uR"({"dnd":false,"has_dnd":0,"has_acked":""})"_s << QString();
        QTest::newRow("own dnd hides has_dnd")
            << uR"({"dnd":true,"has_dnd":true})"_s << u"🔕 Stör ej"_s;
        QTest::newRow("dnd below") << uR"({"has_dnd":true})"_s << u"🔕 Stör ej under"_s;
        QTest::newRow("both parts")
            << uR"({"has_dnd":1,"has_acked":true})"_s << u"🔕 Stör ej under · ✓ kvitterat under"_s;
        QTest::newRow("acked below") << uR"({"has_acked":"yes"})"_s << u"✓ kvitterat under"_s;
    }

    void rollup_flags()
    {
        QFETCH(QString, entry);
        QFETCH(QString, flags);
        QCOMPARE(korvel::detail::rollup_flags(json::parse(entry.toStdString())), flags);
    }

    // The parts come in a fixed order: acknowledged, dnd, reason, attempt. A part that does not
    // apply is dropped together with its separator.
    void flag_text_data()
    {
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("flags");
        QTest::newRow("none") << u"{}"_s << QString();
        QTest::newRow("seen on a soft attempt")
            << uR"({"acknowledged":true,"hard":false,"consecutive_failures":2,"max_attempts":3})"_s
            << u"✓ Sett · försök 2/3"_s;
        // Missing counts fall back to 0 failures and 1 attempt.
        QTest::newRow("soft without counts") << uR"({"hard":false})"_s << u"försök 0/1"_s;
        // Unlike the other members, hard is not judged by truth value: only a literal false marks
        // a soft state, so null and 0 add no attempt text, even with a failure count present.
        QTest::newRow("hard null or 0 is not soft")
            << uR"({"hard":null,"consecutive_failures":2})"_s << QString();
        QTest::newRow("hard 0") << uR"({"hard":0})"_s << QString();
        QTest::newRow("every part")
            << uR"({"acknowledged":true,"acknowledged_by_name":"Eva","dnd":true,"suppressed_reason":"underhåll","hard":false,"consecutive_failures":1,"max_attempts":4})"_s
            << u"✓ Sett av Eva · 🔕 Stör ej · 🔕 underhåll · försök 1/4"_s;
        // An empty name is treated as absent, so the text stops before the part that would
        // introduce it.
        QTest::newRow("empty name")
            << uR"({"acknowledged":1,"acknowledged_by_name":""})"_s << u"✓ Sett"_s;
        QTest::newRow("falsy reason") << uR"({"suppressed_reason":"","dnd":false})"_s << QString();
        // A number is turned into text, and the reason is shown without dnd being set.
        QTest::newRow("numeric reason") << uR"({"suppressed_reason":3})"_s << u"🔕 3"_s;
    }

    void flag_text()
    {
        QFETCH(QString, check);
        QFETCH(QString, flags);
        QCOMPARE(korvel::detail::flag_text(json::parse(check.toStdString())), flags);
    }

    // The defaults differ by kind: groups and hosts without a status show NONE, checks and ports
    // PENDING. A target holds the ids that address the row itself, so a host's target leaves out
    // its group although the payload gives one.
    void rows_carry_keys_names_and_defaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("texts"); // the five columns
        QTest::addColumn<Target>("target");

        QTest::newRow("group without name")
            << u"g:5"_s << QStringList{u"?"_s, u"NONE"_s, {}, {}, {}}
            << target(korvel::TargetKind::group, 5, {}, {}, {}, u"?"_s);
        // An empty name is kept for a host, while an empty check name further down is replaced by
        // plugin and its id. The target carries the bare name, without the address that the
        // visible text adds.
        QTest::newRow("empty host name stays empty")
            << u"h:1"_s << QStringList{u"  (10.0.0.1)"_s, u"NONE"_s, {}, {}, u"🔕 Stör ej"_s}
            << target(korvel::TargetKind::host, {}, 1, {}, {}, QString());
        QTest::newRow("host without address")
            << u"h:2"_s << QStringList{u"router  ()"_s, u"WARNING"_s, {}, {}, {}}
            << target(korvel::TargetKind::host, {}, 2, {}, {}, u"router"_s);
        QTest::newRow("host without name")
            << u"h:3"_s << QStringList{u"?  ()"_s, u"NONE"_s, {}, {}, {}}
            << target(korvel::TargetKind::host, {}, 3, {}, {}, u"?"_s);
        QTest::newRow("check without name")
            << u"p:1:7"_s << QStringList{u"plugin 7"_s, u"PENDING"_s, {}, {}, {}}
            << target(korvel::TargetKind::plugin, {}, 1, 7, {}, u"plugin 7"_s);
        QTest::newRow("check with empty name")
            << u"p:1:8"_s
            << QStringList{u"plugin 8"_s, u"CRITICAL"_s, u"CRIT - load 9"_s,
                           u"2024-05-01 12:00:00"_s, u"✓ Sett · försök 2/3"_s}
            << target(korvel::TargetKind::plugin, {}, 1, 8, {}, u"plugin 8"_s);
        QTest::newRow("null texts") << u"p:2:7"_s << QStringList{u"ping"_s, u"OK"_s, {}, {}, {}}
                                    << target(korvel::TargetKind::plugin, {}, 2, 7, {}, u"ping"_s);
        QTest::newRow("port without name")
            << u"sp:3"_s
            << QStringList{u"port 3"_s, u"PENDING"_s, u"up"_s, u"2024-05-01 12:00:05"_s, {}}
            << target(korvel::TargetKind::port, {}, 2, {}, 3, u"port 3"_s);
        // Port 4 has last_success_at but no collected_at, so its time column stays empty; port 3
        // fills it from collected_at. An unknown status word is shown in upper case as it is.
        QTest::newRow("port shows its collection time only")
            << u"sp:4"_s << QStringList{u"ge-1"_s, u"SOMETHING ELSE"_s, {}, {}, {}}
            << target(korvel::TargetKind::port, {}, 2, {}, 4, u"ge-1"_s);
    }

    void rows_carry_keys_names_and_defaults()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, texts);
        QFETCH(Target, target);

        const json payload = json::parse(R"({
            "groups": [{"id": 5}],
            "hosts": [{"id": 1, "group_id": 5, "name": "", "address": "10.0.0.1", "dnd": true},
                      {"id": 2, "group_id": 5, "name": "router", "status": "warning"},
                      {"id": 3, "group_id": 5}],
            "plugins": [{"host_id": 1, "plugin_id": 7},
                        {"host_id": 1, "plugin_id": 8, "name": "", "status": "critical",
                         "output_text": "CRIT - load 9", "last_success_at": "2024-05-01 12:00:00",
                         "acknowledged": true, "hard": false, "consecutive_failures": 2, "max_attempts": 3},
                        {"host_id": 2, "plugin_id": 7, "name": "ping", "status": "ok",
                         "output_text": null, "last_success_at": false}],
            "ports": [{"host_id": 2, "port_id": 3, "name": null, "output_text": "up",
                       "collected_at": "2024-05-01 12:00:05"},
                      {"host_id": 2, "port_id": 4, "name": "ge-1", "status": "something else",
                       "last_success_at": "2024-05-01 12:00:00"}]})");
        const std::unique_ptr<korvel::TreeModel> model = build_tree_model(payload);
        const QModelIndex first = find_key(*model, key);
        // Stops here if the key is missing, before the cells are read from the index.
        QVERIFY(first.isValid());
        const QList<QModelIndex> cells = row_of(first);
        QStringList shown;
        for (const QModelIndex c : cells) {
            shown << text(c);
        }
        QCOMPARE(shown, texts);
        QCOMPARE(first.data(korvel::ROLE_TARGET).value<Target>(), target);
        // The role must match the visible status in lower case, for known words and for one
        // outside the list such as something else.
        QCOMPARE(first.data(korvel::ROLE_STATUS).toString(), texts[1].toLower());
        for (const QModelIndex c : cells) {
            QCOMPARE(c.flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled
                                    | Qt::ItemIsDropEnabled);
        }
        // Only the first cell carries the row's data and dot.
        QVERIFY(!icon(first).isNull());
        // Skips the first cell, the only one that should have them; a key on a later column would
        // make one row look like several.
        for (const QModelIndex c : cells.sliced(1)) {
            QVERIFY(!c.data(korvel::ROLE_KEY).isValid());
            QVERIFY(icon(c).isNull());
        }
    }

    // A parent id counts as none when it is 0, null, false or empty, and the group then goes to
    // the top level without a made-up parent. A loop of parents is cut so that each group still
    // gets exactly one place.
    void group_parents_data()
    {
        QTest::addColumn<QString>("groups");
        QTest::addColumn<QString>("rows");
        QTest::newRow("parent 0, null, false and empty are the top level")
            << uR"([{"id":1,"name":"a","parent_id":0},{"id":2,"name":"b","parent_id":null},
                   {"id":3,"name":"c","parent_id":false},{"id":4,"name":"d","parent_id":""}])"_s
            << u"g:1 a\ng:2 b\ng:3 c\ng:4 d"_s;
        // Placing group 1 asks for its parent 2 first, and 2 points back to 1, which is still
        // being placed. That link is dropped, so 2 lands at the top with 1 below it.
        QTest::newRow("two-group cycle")
            << uR"([{"id":1,"name":"a","parent_id":2},{"id":2,"name":"b","parent_id":1}])"_s
            << u"g:2 b\n  g:1 a"_s;
        QTest::newRow("own parent") << uR"([{"id":3,"name":"c","parent_id":3}])"_s << u"g:3 c"_s;
        // From 4 the parents run 1, 2, 3 and back to 1. The link from 3 to 1 closes the loop and
        // is dropped, so 3 becomes the root and the rest hang below it in reverse, with 4 deepest.
        QTest::newRow("three-group cycle entered from outside")
            << uR"([{"id":4,"name":"d","parent_id":1},{"id":1,"name":"a","parent_id":2},
                   {"id":2,"name":"b","parent_id":3},{"id":3,"name":"c","parent_id":1}])"_s
            << u"g:3 c\n  g:2 b\n    g:1 a\n      g:4 d"_s;
        // The second record for id 1 replaces the first as a whole, with both its name and its
        // parent, so the old name does not appear.
        QTest::newRow("later record of an id wins")
            << uR"([{"id":1,"name":"old"},{"id":2,"name":"x"},{"id":1,"name":"new","parent_id":2}])"_s
            << u"g:2 x\n  g:1 new"_s;
    }

    void group_parents()
    {
        QFETCH(QString, groups);
        QFETCH(QString, rows);
        const std::unique_ptr<korvel::TreeModel> model =
            build_tree_model({{"groups", json::parse(groups.toStdString())}});
        QCOMPARE(outline(*model), rows);
    }

    void group_chains_nest_at_most_64_deep_data()
    {
        QTest::addColumn<bool>("reversed");
        QTest::newRow("parents listed first") << false;
        QTest::newRow("children listed first") << true;
    }

    void group_chains_nest_at_most_64_deep()
    {
        QFETCH(bool, reversed);
        json groups = json::array();
        // Makes one chain in which each group is the parent of the next. Group 1 names parent 0,
        // which counts as no parent.
        for (int id = 1; id <= 130; ++id) {
            groups.push_back({{"id", id}, {"name", std::to_string(id)}, {"parent_id", id - 1}});
        }
        // With children first, ancestors have to be created on demand from the far end of the
        // chain, and the cuts must still fall at the same groups.
        if (reversed) {
            std::reverse(groups.begin(), groups.end());
        }
        const std::unique_ptr<korvel::TreeModel> model = build_tree_model({{"groups", groups}});

        QStringList top;
        int deepest = 0;
        for (int r = 0; r < model->rowCount(); ++r) {
            top << model->index(r, 0).data(korvel::ROLE_KEY).toString();
            int depth = 1;
            // Following the first child is enough, since no group in the chain has more than one.
            // The count starts at 1 for the root row itself.
            for (QModelIndex row = model->index(r, 0); model->hasChildren(row);
                 row = model->index(0, 0, row)) {
                ++depth;
            }
            deepest = std::max(deepest, depth);
        }
        // At 64 levels per tree the chain splits into groups 1 to 64, 65 to 128, and 129 to 130,
        // so the roots are 1, 65 and 129 and the last tree is just two deep.
        QCOMPARE(top, (QStringList{u"g:1"_s, u"g:65"_s, u"g:129"_s}));
        QCOMPARE(deepest, 64);
    }

    void records_without_ids_and_wrong_types()
    {
        // Ids must be whole numbers: text, fractions and null drop the record, and a check whose
        // host_id is the text 2 does not attach to host 2. A wrong type in another member drops
        // only that member. Host 2 therefore loses its group, because group_id is the text 4, and
        // moves to the made-up one.
        const json payload = json::parse(R"({
            "groups": [{"name": "no id"}, {"id": "3", "name": "text id"}, {"id": 2.5},
                       {"id": 4, "name": "G", "parent_id": "4x", "status": ["ok"]}],
            "hosts": [{"name": "no id", "group_id": 4}, {"id": 1.5, "group_id": 4},
                      {"id": 2, "group_id": "4", "name": ["x"], "address": {"a": 1},
                       "status": 5, "dnd": "yes", "handled": {}}],
            "plugins": [{"host_id": 2, "name": "no plugin id"}, {"plugin_id": 1, "name": "no host"},
                        {"host_id": "2", "plugin_id": 1, "name": "text host id"},
                        {"host_id": 2, "plugin_id": 3, "name": {"o": 1}, "status": null,
                         "hard": 0, "consecutive_failures": "2", "max_attempts": null,
                         "handled": [1], "output_text": 12.5, "last_success_at": []}],
            "ports": [{"host_id": 2, "port_id": null}, {"host_id": 2, "port_id": 6,
                       "hard": false, "consecutive_failures": "2", "max_attempts": null}]})");
        const std::unique_ptr<korvel::TreeModel> model = build_tree_model(payload);
        QCOMPARE(outline(*model), uR"(g:4 G
g:- Utan grupp
  h:2 ?  ()
    p:2:3 plugin 3
    sp:6 port 6)"_s);
        // The status is a list, which cannot be read as a word, so the group falls back to none.
        QCOMPARE(text(row_of(find_key(*model, u"g:4"_s))[1]), u"NONE"_s);
        // The number 5 is accepted as a status and shown as text. The text yes turns dnd on, while
        // the empty object in handled counts as false.
        const QList<QModelIndex> host = row_of(find_key(*model, u"h:2"_s));
        QCOMPARE(text(host[1]), u"5"_s);
        QCOMPARE(text(host[4]), u"🔕 Stör ej"_s);
        QCOMPARE(host[0].data(korvel::ROLE_HANDLED).toBool(), false);
        // A null status falls back to pending, and the non-empty list in handled makes the check
        // handled although pending is not alarming.
        const QList<QModelIndex> check = row_of(find_key(*model, u"p:2:3"_s));
        QCOMPARE(text(check[1]), u"PENDING"_s);
        QCOMPARE(check[0].data(korvel::ROLE_HANDLED).toBool(), true);
        QCOMPARE(text(check[2]), u"12.5"_s);
        QCOMPARE(text(check[3]), QString());
        // The member hard is 0 here and not false, so the failure count leaves no attempt text.
        QCOMPARE(text(check[4]), QString());
        // The port is soft, but its count is text and its maximum is null, so both defaults apply
        // and give 0/1.
        QCOMPARE(text(row_of(find_key(*model, u"sp:6"_s))[4]), u"försök 0/1"_s);
    }
};

// The main function made here creates the application object before any test runs, which palettes
// and pixmaps need. The generated moc file is included after the class because a Q_OBJECT class
// defined in a source file needs its meta-object code compiled in the same unit.
QTEST_MAIN(TestTreeModel)
#include "tst_tree_model.moc"
