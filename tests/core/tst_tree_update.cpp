// The in-place update of the overview model against a model built from the last payload
// alone: after every step of a sequence of payloads, cell by cell and role by role.

#include <functional>
#include <memory>
#include <vector>

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

#include "core/tree_model.h"
#include "core/tree_update.h"
#include "support/estate.h"
#include "support/fresh_tree.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

using Edit = std::function<void(json&)>;

using test::plugin;
using test::record;

// The small estate with a flag on a group, a soft state, an empty name and a port's time.
json estate()
{
    json payload = test::core_edge_lab();
    record(payload["groups"], "id", 2)["has_acked"] = true;
    // One failure out of three attempts with hard false: the problem is still being retried, so
    // the update has to carry a state that differs from a hard one in more than its status word.
    plugin(payload, 10, 2)
        .update({{"hard", false}, {"consecutive_failures", 1}, {"max_attempts", 3}});
    plugin(payload, 12, 1)["name"] = "";
    payload["ports"][0]["collected_at"] = "12:00";
    return payload;
}

// Everything a reader can ask of a cell.
const std::vector<int> ROLES = {Qt::DisplayRole,    Qt::EditRole, Qt::ForegroundRole,
                                Qt::DecorationRole, ROLE_KEY,     ROLE_TARGET,
                                ROLE_STATUS,        ROLE_HANDLED};

// Turns a cell's value into text so that two models can be compared as string lists, where a
// mismatch shows which cell and role differ. Icons, brushes and targets get branches of their own
// because QVariant::toString() has no text for them.
QString describe(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QIcon>()) {
        // An icon is told apart by one sample, the colour at (6, 6) of a 12 by 12 rendering. Two
        // icons drawn separately are different objects even when they look the same, so they can't
        // be compared directly.
        const QImage image = value.value<QIcon>().pixmap(12, 12).toImage();
        return u"icon "_s + QString::number(image.pixelColor(6, 6).rgba(), 16);
    }
    if (value.metaType() == QMetaType::fromType<QBrush>()) {
        return u"brush "_s + value.value<QBrush>().color().name(QColor::HexArgb);
    }
    if (value.metaType() == QMetaType::fromType<Target>()) {
        const Target target = value.value<Target>();
        // An unset id becomes "-", which keeps it apart from an id of 0.
        const auto id = [](const Id& v) { return v ? QString::number(*v) : u"-"_s; };
        return u"target "_s + kind_text(target.kind) + u' ' + id(target.group_id) + u' '
               + id(target.host_id) + u' ' + id(target.plugin_id) + u' ' + id(target.port_id) + u' '
               + target.name;
    }
    // The type name goes in front so that values with the same text but different types don't
    // compare equal: the number 1 gives "int 1", the string "1" gives "QString 1".
    return QString::fromLatin1(value.typeName()) + u' ' + value.toString();
}

// One line per cell and role, depth first, with the flags.
void dump(const QAbstractItemModel& model, const QModelIndex& parent, const QString& path,
          QStringList& lines)
{
    // Rows are named by position, so "/0/1" is the second child of the first top row. A row in the
    // wrong place therefore differs from the fresh build even when its content is right.
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QString here = path + u'/' + QString::number(r);
        for (int c = 0; c < model.columnCount(parent); ++c) {
            const QModelIndex cell = model.index(r, c, parent);
            lines << here + u" col "_s + QString::number(c) + u" flags "_s
                         + QString::number(int(cell.flags()));
            for (const int role : ROLES) {
                lines << here + u" col "_s + QString::number(c) + u" role "_s
                             + QString::number(role) + u": "_s + describe(cell.data(role));
            }
        }
        // Goes down through column 0, since children in a Qt tree model hang by convention under
        // the first column.
        dump(model, model.index(r, 0, parent), here, lines);
    }
}

// Puts the column headers first and then walks the tree from the invalid index, which stands for
// the root.
QStringList dump(const QAbstractItemModel& model)
{
    QStringList lines;
    for (int c = 0; c < model.columnCount(); ++c) {
        lines << model.headerData(c, Qt::Horizontal).toString();
    }
    dump(model, {}, QString(), lines);
    return lines;
}

} // namespace

// Drives a TreeModel the way a refresh does: the payload goes through rows_of(), tree_update()
// works out the difference from the rows shown, and show() applies it. The rows from model.shown()
// are the base of the next update, so each step builds on the result of the one before. The
// expected state comes from build_tree_model(), which sees just the latest payload, and both sides
// are compared through dump().
class TestTreeUpdate : public QObject {
    Q_OBJECT

private slots:
    // Each row is a list of edits run in order on one payload. Edits add up: the second step
    // starts from what the first one left, not from estate().
    void updated_model_equals_a_fresh_build_data()
    {
        QTest::addColumn<std::vector<Edit>>("steps");
        // Gives the braced lambdas a definite type. The << of a test row deduces its argument's
        // type, which a bare braced list doesn't have, and that type must be the one the column
        // was added with.
        const auto steps = [](std::initializer_list<Edit> edits) {
            return std::vector<Edit>(edits);
        };

        // Two empty steps, so the second comparison runs on a model that has already been through
        // an in-place update.
        QTest::newRow("nothing changes") << steps({[](json&) {}, [](json&) {}});
        QTest::newRow("statuses, texts and flags") << steps({
            [](json& p) {
                plugin(p, 10, 1)["status"] = "critical";
                plugin(p, 10, 1)["output_text"] = "timeout";
                plugin(p, 10, 2)["acknowledged"] = true;
                plugin(p, 10, 2)["acknowledged_by_name"] = "Eva";
                record(p["hosts"], "id", 11)["dnd"] = true;
                record(p["groups"], "id", 3)["name"] = "Labb";
            },
            [](json& p) {
                plugin(p, 10, 2)["handled"] = true;
                p["ports"][0]["collected_at"] = nullptr;
            },
        });
        QTest::newRow("hosts added and removed") << steps({
            [](json& p) {
                p["hosts"].push_back({{"id", 14}, {"group_id", 1}, {"name", "new"}});
                p["plugins"].push_back({{"host_id", 14}, {"plugin_id", 1}, {"status", "ok"}});
                // Takes away the host record alone. Any checks of that host stay in the payload
                // with a host_id that no longer names a listed host.
                p["hosts"].erase(1);
            },
            [](json& p) {
                p["hosts"].insert(p["hosts"].begin(),
                                  {{"id", 15}, {"group_id", 2}, {"name", "first"}});
                // Indexes have shifted by now. From A, B, C the first step left A, C and so on;
                // with host 15 in front that is 15, A, C, so begin() + 2 removes C.
                p["hosts"].erase(p["hosts"].begin() + 2);
            },
        });
        QTest::newRow("checks and groups added and removed") << steps({
            [](json& p) {
                p["plugins"].push_back({{"host_id", 11}, {"plugin_id", 2}, {"name", "disk"}});
                p["ports"].clear();
                p["groups"].push_back({{"id", 4}, {"name", "New"}, {"parent_id", 2}});
            },
            [](json& p) {
                p["groups"].erase(0); // Core goes: Edge hangs under a made-up group
                p["plugins"].erase(0);
            },
        });
        QTest::newRow("a host moves to another group") << steps({
            [](json& p) { record(p["hosts"], "id", 10)["group_id"] = 3; },
            [](json& p) { record(p["hosts"], "id", 10)["group_id"] = 2; },
        });
        QTest::newRow("a group turns made-up and back") << steps({
            [](json& p) { p["groups"].erase(2); },
            [](json& p) {
                p["groups"].push_back({{"id", 3}, {"name", "Lab"}, {"status", "ok"}});
            },
            [](json& p) { record(p["hosts"], "id", 13)["group_id"] = 3; },
        });
        QTest::newRow("reordered") << steps({
            [](json& p) {
                std::reverse(p["hosts"].begin(), p["hosts"].end());
                std::reverse(p["plugins"].begin(), p["plugins"].end());
                std::reverse(p["groups"].begin(), p["groups"].end());
            },
            [](json& p) { std::swap(p["hosts"][0], p["hosts"][2]); },
        });
        // Two host records with one id would give the same key, as keys are made from ids
        // ("h:10"). Matching old rows to new ones by key has to cope with that. The copy is last
        // in the list, so erasing the last entry undoes the first step.
        QTest::newRow("a host listed twice, then once") << steps({
            [](json& p) { p["hosts"].push_back(p["hosts"][0]); },
            [](json& p) { record(p["hosts"], "id", 10)["status"] = "ok"; },
            [](json& p) { p["hosts"].erase(p["hosts"].size() - 1); },
        });
        QTest::newRow("everything goes and comes back") << steps({
            [](json& p) { p = json::object(); },
            [](json& p) { p = estate(); },
        });
    }

    void updated_model_equals_a_fresh_build()
    {
        QFETCH(std::vector<Edit>, steps);
        TreeModel model;
        // Checks after each signal that the model's rows, parents and indexes agree, and turns a
        // breach into a failure of this test. It catches wrong begin and end calls that leave the
        // final content right.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        json payload = estate();
        // With no base there is nothing to update in place, so this first show() has to answer
        // true. The calls in the loop must answer false.
        QVERIFY(model.show(tree_update(nullptr, rows_of(payload))));
        for (std::size_t step = 0; step < steps.size(); ++step) {
            steps[step](payload);
            // Made anew for each step and after the first show(), so the reset count covers this
            // step alone.
            QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
            QVERIFY(!model.show(tree_update(model.shown(), rows_of(payload))));
            QCOMPARE(resets.count(), 0);
            QCOMPARE(dump(model), dump(*build_tree_model(payload)));
        }
    }

    // Rows that stay keep their indexes: a view keeps them, and a refresh without a change
    // reports none.
    void rows_that_stay_keep_their_indexes()
    {
        TreeModel model;
        json payload = estate();
        model.show(tree_update(nullptr, rows_of(payload)));
        const QPersistentModelIndex web = model.index(1, 0, model.index(0, 0));
        const QPersistentModelIndex ping = model.index(0, 0, web);
        // Guards the positions used above: if the estate's order changes, the test stops here and
        // not at a puzzling later line.
        QCOMPARE(web.data(ROLE_KEY).toString(), u"h:10"_s);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy relaid_out(&model, &QAbstractItemModel::layoutChanged);
        // The same payload goes through rows_of() again, so finding no difference has to rest on
        // the content of the rows and not on their being the same object.
        model.show(tree_update(model.shown(), rows_of(payload)));
        QCOMPARE(changed.count() + inserted.count() + removed.count() + relaid_out.count(), 0);

        plugin(payload, 10, 1)["status"] = "critical";
        payload["hosts"].erase(1); // db, under Edge
        model.show(tree_update(model.shown(), rows_of(payload)));
        QCOMPARE(web.data(ROLE_KEY).toString(), u"h:10"_s);
        // The removed host was under another parent, so web stays at row 1 of the first group.
        QCOMPARE(web, model.index(1, 0, model.index(0, 0)));
        QCOMPARE(ping.data(ROLE_KEY).toString(), u"p:10:1"_s);
        QCOMPARE(QModelIndex(ping).siblingAtColumn(1).data().toString(), u"CRITICAL"_s);
        // One signal for the status edit. The group that lost a host must not report a change of
        // its own.
        QCOMPARE(changed.count(), 1); // the check's row
        QCOMPARE(removed.count(), 1);
        QCOMPARE(inserted.count(), 0);
    }

    // An update made against another tree than the one shown is worked out anew.
    void an_update_from_another_base_is_reworked()
    {
        TreeModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        json payload = estate();
        // Held by shared pointer so that this first set of rows can still serve as a base after
        // the model has gone on to show others.
        const std::shared_ptr<const TreeRows> first = rows_of(payload);
        model.show(tree_update(nullptr, first));
        payload["hosts"].erase(0);
        model.show(tree_update(model.shown(), rows_of(payload)));
        // Measured from the first rows two hosts are now gone, but the model has already dropped
        // one of them. Applying that difference as it stands would remove a row twice or hit the
        // wrong one.
        payload["hosts"].erase(0);
        // Made against the first tree, not the one shown now.
        model.show(tree_update(first, rows_of(payload)));
        QCOMPARE(dump(model), dump(*build_tree_model(payload)));
    }
};

} // namespace korvel

// QTEST_MAIN starts a GUI application when Qt Gui is linked, and describe() needs one because it
// renders icons to pixmaps.
QTEST_MAIN(korvel::TestTreeUpdate)
#include "tst_tree_update.moc"
