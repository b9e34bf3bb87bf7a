// The overview's search between the tree model and its view: after any sequence of refreshes
// it shows what it shows over a model built from the last payload alone, and what Qt's own
// recursive filter shows; views keep their rows across a refresh.

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QtTest>

#include "core/overview_filter.h"
#include "core/tree_model.h"
#include "core/tree_update.h"
#include "support/estate.h"
#include "support/fresh_tree.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

using Edit = std::function<void(json&)>;

using test::erase_plugin;

json& host(json& payload, int id)
{
    return test::record(payload["hosts"], "id", id);
}

// What a view sees: every shown row, depth first, with its key, name, status and output.
QStringList shown(const QAbstractItemModel& model, const QModelIndex& parent = {},
                  const QString& indent = {})
{
    // The indent grows by two spaces a level, so two trees with the same rows under different
    // parents give different lists.
    QStringList lines;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        lines << indent + index.data(ROLE_KEY).toString() + u" | "_s + index.data().toString()
                     + u" | "_s + index.siblingAtColumn(1).data().toString() + u" | "_s
                     + index.siblingAtColumn(2).data().toString();
        lines << shown(model, index, indent + u"  "_s);
    }
    return lines;
}

// Depth first, and works on the source model as well as on the filter. In the filter a hidden row
// is not found, so an invalid index means hidden or absent.
QModelIndex find_key(const QAbstractItemModel& model, const QString& key,
                     const QModelIndex& parent = {})
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data(ROLE_KEY).toString() == key) {
            return index;
        }
        if (const QModelIndex below = find_key(model, key, index); below.isValid()) {
            return below;
        }
    }
    return {};
}

// A model and its filter, refreshed as the window refreshes it.
struct Overview {
    TreeModel model;
    OverviewFilter filter;

    // The filter is attached while the model is still empty, so it has to follow the first fill
    // through the model's signals like any later change.
    Overview() { filter.setSourceModel(&model); }

    void show(const json& payload, bool batched = true)
    {
        const TreeUpdate update = tree_update(model.shown(), rows_of(payload));
        if (batched) {
            const OverviewFilter::Batch batch(filter);
            model.show(update);
        } else {
            model.show(update);
        }
    }
};

// Qt's own recursive filter, case ignored, over the names.
struct QtFilter {
    QSortFilterProxyModel filter;

    QtFilter(QAbstractItemModel& model, const QString& search)
    {
        filter.setSourceModel(&model);
        filter.setRecursiveFilteringEnabled(true);
        filter.setFilterCaseSensitivity(Qt::CaseInsensitive);
        filter.setFilterKeyColumn(0);
        filter.setFilterFixedString(search);
    }
};

} // namespace

class TestOverviewFilter : public QObject {
    Q_OBJECT

private slots:
    void refreshed_view_equals_a_fresh_build_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<std::vector<Edit>>("steps");
        const auto steps = [](std::initializer_list<Edit> edits) {
            return std::vector<Edit>(edits);
        };
        const auto churn = steps({
            [](json& p) {
                p["hosts"].push_back({{"id", 14}, {"group_id", 3}, {"name", "web-2"}});
                p["plugins"].push_back({{"host_id", 14}, {"plugin_id", 1}, {"name", "ping"}});
                p["hosts"].erase(1);
            },
            [](json& p) {
                p["hosts"].insert(p["hosts"].begin(),
                                  {{"id", 15}, {"group_id", 2}, {"name", "first"}});
                p["hosts"].erase(p["hosts"].begin() + 2);
                p["plugins"][0]["status"] = "critical";
            },
        });

        QTest::newRow("no search, rows come and go") << QString() << churn;
        QTest::newRow("a search, rows come and go") << u"web"_s << churn;
        QTest::newRow("a parent loses its last match")
            << u"cpu"_s << steps({[](json& p) { erase_plugin(p, 10, 2); }});
        QTest::newRow("a new match under a hidden parent") << u"disk"_s << steps({[](json& p) {
            p["plugins"].push_back({{"host_id", 11}, {"plugin_id", 2}, {"name", "Disk"}});
        }});
        QTest::newRow("a host moves to another group")
            << u"WEB"_s
            << steps({
                   [](json& p) { host(p, 10)["group_id"] = 3; },
                   [](json& p) { host(p, 10)["group_id"] = 99; },
               });
        QTest::newRow("renamed into and out of the search")
            << u"db"_s
            << steps({
                   [](json& p) { host(p, 11)["name"] = "mail"; },
                   [](json& p) { host(p, 12)["name"] = "db-2"; },
               });
        QTest::newRow("the address counts")
            << u"10.0.0.3"_s
            << steps({
                   [](json& p) { host(p, 12)["address"] = "10.0.0.5"; },
                   [](json& p) { host(p, 13)["address"] = "10.0.0.3"; },
               });
        QTest::newRow("only cells change") << u"ping"_s << steps({[](json& p) {
            p["plugins"][0]["output_text"] = "9 ms";
            host(p, 13)["status"] = "ok";
        }});
        QTest::newRow("everything goes and comes back")
            << u"ping"_s
            << steps({
                   [](json& p) { p = json::object(); },
                   [](json& p) { p = test::core_edge_lab(); },
               });
    }

    void refreshed_view_equals_a_fresh_build()
    {
        QFETCH(QString, search);
        QFETCH(std::vector<Edit>, steps);
        // In a batch, as the window refreshes, and change by change.
        for (const bool batched : {true, false}) {
            Overview overview;
            QAbstractItemModelTester tester(&overview.filter,
                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
            QAbstractItemModelTester model_tester(
                &overview.model, QAbstractItemModelTester::FailureReportingMode::QtTest);
            json payload = test::core_edge_lab();
            overview.show(payload, batched);
            overview.filter.set_filter(search);
            for (const Edit& step : steps) {
                step(payload);
                overview.show(payload, batched);

                const std::unique_ptr<TreeModel> fresh = build_tree_model(payload);
                OverviewFilter fresh_filter;
                fresh_filter.setSourceModel(fresh.get());
                fresh_filter.set_filter(search);
                const QtFilter qt_filter(*fresh, search);
                QCOMPARE(shown(overview.filter), shown(fresh_filter));
                QCOMPARE(shown(overview.filter), shown(qt_filter.filter));
            }
            // Back to no search and to the search again: each shows what it shows fresh.
            overview.filter.set_filter(QString());
            QCOMPARE(shown(overview.filter), shown(overview.model));
            overview.filter.set_filter(search);
            OverviewFilter again;
            again.setSourceModel(&overview.model);
            again.set_filter(search);
            QCOMPARE(shown(overview.filter), shown(again));
        }
    }

    // A tree large enough that the search is shared among threads shows what Qt's own
    // recursive filter shows, for a new search and for narrower ones (which look only at the
    // rows shown before).
    void a_large_tree_shows_what_qt_shows()
    {
        const json payload = test::layered_estate();
        const std::unique_ptr<TreeModel> model = build_tree_model(payload);
        OverviewFilter filter;
        filter.setSourceModel(model.get());
        for (const QString& search :
             {u"s"_s, u"sr"_s, u"srv-7"_s, u"srv-71"_s, u"disk"_s, u"plats 3-1"_s, u"plats 3-11"_s,
              u"1"_s, u"ENSAM"_s, u"zz"_s, QString()}) {
            filter.set_filter(search);
            const QtFilter qt_filter(*model, search);
            QCOMPARE(shown(filter), shown(qt_filter.filter));
        }
    }

    // A header, hidden rows' ids and the search's basics.
    void what_shows()
    {
        Overview overview;
        overview.show(test::core_edge_lab());
        QCOMPARE(overview.filter.headerData(0, Qt::Horizontal).toString(), u"Namn"_s);
        QVERIFY(overview.filter.set_filter(u"cpu"_s));
        QVERIFY(!overview.filter.set_filter(u"cpu"_s));
        QCOMPARE(shown(overview.filter).size(), 3); // Core, web, cpu
        // A matching parent does not bring its rows: web matches, its checks do not.
        overview.filter.set_filter(u"web"_s);
        const QModelIndex web = find_key(overview.filter, u"h:10"_s);
        QVERIFY(web.isValid());
        QCOMPARE(overview.filter.rowCount(web), 0);
        // Nothing matches: no rows, the header stays.
        overview.filter.set_filter(u"zzz"_s);
        QCOMPARE(overview.filter.rowCount(), 0);
        QCOMPARE(overview.filter.headerData(2, Qt::Horizontal).toString(), u"Utdata"_s);
        // Hidden rows map to nothing; shown ones both ways.
        overview.filter.set_filter(u"sw"_s);
        const QModelIndex db = find_key(overview.model, u"h:11"_s);
        QVERIFY(!overview.filter.mapFromSource(db).isValid());
        const QModelIndex sw = find_key(overview.filter, u"h:12"_s);
        QCOMPARE(overview.filter.mapFromSource(overview.filter.mapToSource(sw)), sw);
        QCOMPARE(overview.filter.mapToSource(sw).data(ROLE_KEY).toString(), u"h:12"_s);
    }

    // A refresh reaches the view as cell changes when no row comes, goes or changes whether it
    // shows, else as one change of layout; the rows that came and show are named.
    void a_refresh_as_the_view_sees_it()
    {
        Overview overview;
        json payload = test::core_edge_lab();
        overview.show(payload);
        overview.filter.set_filter(u"ping"_s);
        QSignalSpy layouts(&overview.filter, &QAbstractItemModel::layoutChanged);
        QSignalSpy cells(&overview.filter, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&overview.filter, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&overview.filter, &QAbstractItemModel::rowsRemoved);

        payload["plugins"][0]["output_text"] = "9 ms";
        payload["plugins"][1]["output_text"] = "hidden"; // cpu: not shown
        overview.show(payload);
        QCOMPARE(layouts.count(), 0);
        QVERIFY(cells.count() > 0);
        QVERIFY(!overview.filter.relaid_out());

        payload["hosts"].push_back({{"id", 14}, {"group_id", 3}, {"name", "new"}});
        payload["plugins"].push_back({{"host_id", 14}, {"plugin_id", 1}, {"name", "ping"}});
        payload["hosts"].push_back({{"id", 15}, {"group_id", 3}, {"name", "quiet"}});
        erase_plugin(payload, 13, 1); // the host without a group loses its only match
        overview.show(payload);
        QCOMPARE(layouts.count(), 1);
        QCOMPARE(inserted.count() + removed.count(), 0);
        QVERIFY(overview.filter.relaid_out());
        QVERIFY(overview.filter.rows_removed());
        QCOMPARE(overview.filter.appeared().size(), std::size_t(1));
        QCOMPARE(overview.filter.appeared().front().data(ROLE_KEY).toString(), u"h:14"_s);
        QCOMPARE(overview.filter.appeared().front(), find_key(overview.filter, u"h:14"_s));
    }

    // Open rows, the current row and the selection stay on their rows across a refresh that
    // adds and removes rows around them, with and without a search; rows that went close.
    void a_view_keeps_its_rows()
    {
        for (const QString& search : {QString(), u"e"_s}) {
            Overview overview;
            json payload = test::core_edge_lab();
            overview.show(payload);
            overview.filter.set_filter(search);
            QTreeView view;
            view.setModel(&overview.filter);
            view.expandAll();
            const QModelIndex sw = find_key(overview.filter, u"h:12"_s);
            view.setCurrentIndex(find_key(overview.filter, u"sp:7"_s).siblingAtColumn(2));
            view.selectionModel()->select(sw,
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
            const auto open_rows = [&] {
                std::set<QString> keys;
                for (const QString& key : {u"g:1"_s, u"g:2"_s, u"h:10"_s, u"h:11"_s, u"h:12"_s}) {
                    if (view.isExpanded(find_key(overview.filter, key))) {
                        keys.insert(key);
                    }
                }
                return keys;
            };
            std::set<QString> open_before = open_rows();
            QVERIFY(open_before.contains(u"h:12"_s));

            payload["hosts"].erase(0); // web, above
            payload["hosts"].insert(payload["hosts"].begin(),
                                    {{"id", 16}, {"group_id", 3}, {"name", "alpha"}});
            payload["plugins"].push_back({{"host_id", 16}, {"plugin_id", 1}, {"name", "ping"}});
            payload["groups"].insert(payload["groups"].begin(), {{"id", 4}, {"name", "A"}});
            overview.show(payload);
            view.doItemsLayout();

            QCOMPARE(view.currentIndex().siblingAtColumn(0).data(ROLE_KEY).toString(), u"sp:7"_s);
            QCOMPARE(view.currentIndex().column(), 2);
            QVERIFY(view.selectionModel()->isRowSelected(
                find_key(overview.filter, u"h:12"_s).row(),
                find_key(overview.filter, u"h:12"_s).parent()));
            QVERIFY(view.isExpanded(find_key(overview.filter, u"h:12"_s)));
            QVERIFY(view.isExpanded(find_key(overview.filter, u"g:3"_s)));
            QVERIFY(!view.isExpanded(find_key(overview.filter, u"h:16"_s)));
            QVERIFY(!find_key(overview.filter, u"h:10"_s).isValid());
            // web went; every other open row still is.
            open_before.erase(u"h:10"_s);
            QCOMPARE(open_rows(), open_before);
        }
    }
};

} // namespace korvel

// As the test class is defined in this source file, its moc output has to be included below.
QTEST_MAIN(korvel::TestOverviewFilter)
#include "tst_overview_filter.moc"
