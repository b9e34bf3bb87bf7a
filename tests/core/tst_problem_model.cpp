// The problem list's model: rows, order and the join with the tree payload, its update in
// place by problem key, and the tooltips of problem and overview rows.

#include <memory>

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QtTest>

#include "core/overview_filter.h"
#include "core/problem_model.h"
#include "core/tree_model.h"
#include "support/fresh_tree.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

Payload payload(json value)
{
    return std::make_shared<const json>(std::move(value));
}

json problem(int host, std::optional<int> plugin, std::optional<int> port, const char* host_name,
             const char* name, const char* status, json extra = json::object())
{
    json record = {{"host_id", host},
                   {"plugin_id", plugin ? json(*plugin) : json(nullptr)},
                   {"port_id", port ? json(*port) : json(nullptr)},
                   {"host_name", host_name},
                   {"plugin_name", plugin ? json(name) : json(nullptr)},
                   {"port_name", port ? json(name) : json(nullptr)},
                   {"status", status},
                   {"acknowledged", false},
                   {"dnd", false},
                   {"hard", true}};
    record.update(extra);
    return record;
}

// The problems of a small estate: one of each kind of state.
json status_payload()
{
    return {{"problems",
             {problem(1, 11, {}, "web-01", "HTTP", "warning"),
              problem(2, {}, 21, "core-sw-01", "Gi0/3", "critical"),
              problem(1, 12, {}, "web-01", "Disk", "critical", {{"acknowledged", true}}),
              problem(3, 31, {}, "dns-01", "DNS", "unknown", {{"hard", false}}),
              problem(3, 32, {}, "dns-01", "NTP", "stale"),
              problem(2, {}, 22, "core-sw-01", "Gi0/4", "warning", {{"dnd", true}}),
              problem(4, 41, {}, "gone-01", "Ping", "critical"),
              problem(1, 11, {}, "web-01", "HTTP", "critical")}}}; // the same key again
}

json tree_payload()
{
    return {{"hosts",
             {{{"id", 1}, {"name", "web-01"}, {"address", "10.0.0.5"}, {"status", "critical"}},
              {{"id", 2}, {"name", "core-sw-01"}, {"address", "10.0.0.1"}, {"status", "critical"}},
              {{"id", 3}, {"name", "dns-01"}, {"address", "10.0.0.9"}, {"status", "unknown"}}}},
            {"plugins",
             {{{"host_id", 1},
               {"plugin_id", 11},
               {"name", "HTTP"},
               {"status", "critical"},
               {"output_text", "HTTP CRITICAL - 503"},
               {"last_success_at", "2026-12-20 08:00:00"}},
              {{"host_id", 1},
               {"plugin_id", 12},
               {"name", "Disk"},
               {"status", "critical"},
               {"output_text", "DISK 98%"},
               {"acknowledged", true},
               {"acknowledged_by_name", "anna"}},
              {{"host_id", 3},
               {"plugin_id", 31},
               {"name", "DNS"},
               {"status", "unknown"},
               {"hard", false},
               {"consecutive_failures", 1},
               {"max_attempts", 3}},
              {{"host_id", 3}, {"plugin_id", 32}, {"name", "NTP"}, {"status", "stale"}}}},
            {"ports",
             {{{"host_id", 2},
               {"port_id", 21},
               {"name", "Gi0/3"},
               {"status", "critical"},
               {"output_text", "Länk nere"},
               {"collected_at", "2026-12-20 09:00:00"}},
              {{"host_id", 2},
               {"port_id", 22},
               {"name", "Gi0/4"},
               {"status", "warning"},
               {"dnd", true},
               {"suppressed_reason", "Servicefönster"}}}}};
}

QStringList rows_of(const ProblemModel& model)
{
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c) {
            cells << model.index(r, c).data().toString();
        }
        rows << cells.join(u'|');
    }
    return rows;
}

} // namespace

class TestProblemModel : public QObject {
    Q_OBJECT

private slots:
    void rows_order_and_join_data()
    {
        QTest::addColumn<bool>("show_handled");
        QTest::addColumn<bool>("alarm_on_soft");
        QTest::addColumn<int>("open");
        QTest::addColumn<QStringList>("rows");

        const QString http = u"CRITICAL|web-01|HTTP|HTTP CRITICAL - 503|2026-12-20 08:00:00|"_s;
        const QString port = u"CRITICAL|core-sw-01|Gi0/3|Länk nere|2026-12-20 09:00:00|"_s;
        const QString gone = u"CRITICAL|gone-01|Ping|||"_s; // not in the tree: no join
        const QString dns = u"UNKNOWN|dns-01|DNS|||försök 1/3"_s;
        const QString ntp = u"STALE|dns-01|NTP|||"_s;
        const QString disk = u"CRITICAL|web-01|Disk|DISK 98%||✓ Sett av anna"_s;
        const QString gi04 = u"WARNING|core-sw-01|Gi0/4|||🔕 Stör ej · 🔕 Servicefönster"_s;

        QTest::newRow("open only, soft ones handled")
            << false << false << 4 << QStringList{port, gone, http, ntp};
        QTest::newRow("open only, soft ones alarm")
            << false << true << 5 << QStringList{port, gone, http, dns, ntp};
        QTest::newRow("handled too, after the open ones")
            << true << false << 4 << QStringList{port, gone, http, ntp, disk, dns, gi04};
    }

    void rows_order_and_join()
    {
        QFETCH(bool, show_handled);
        QFETCH(bool, alarm_on_soft);
        QFETCH(int, open);
        QFETCH(QStringList, rows);

        ProblemModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.set_show_handled(show_handled);
        model.set_status(payload(status_payload()), alarm_on_soft);
        model.set_tree(records_of(tree_payload()));
        QCOMPARE(rows_of(model), rows);
        QCOMPARE(model.open_count(), open);
        QCOMPARE(model.headerData(5, Qt::Horizontal).toString(), u"Flaggor"_s);
        const QModelIndex first = model.index(0, 0);
        QCOMPARE(first.data(ROLE_KEY).toString(), u"2:-:21"_s);
        QCOMPARE(first.data(ROLE_TARGET).value<Target>(),
                 (Target{TargetKind::port, {}, 2, {}, 21, u"Gi0/3"_s}));
    }

    // A new payload moves, drops and adds rows; persistent indexes (a view's selection and
    // current row) follow their problem keys.
    void update_follows_keys()
    {
        ProblemModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.set_status(payload(status_payload()), false);
        const QPersistentModelIndex http(model.index(model.row_of(u"1:11:-"_s), 2));
        const QPersistentModelIndex gone(model.index(model.row_of(u"4:41:-"_s), 0));
        QVERIFY(http.isValid() && gone.isValid());
        QSignalSpy counts(&model, &ProblemModel::open_count_changed);

        json next = status_payload();
        next["problems"].erase(6);                 // gone-01 recovered
        next["problems"][1]["status"] = "warning"; // Gi0/3 drops below HTTP
        next["problems"].push_back(problem(5, 51, {}, "app-01", "Kö", "critical"));
        model.set_status(payload(next), false);

        QVERIFY(!gone.isValid());
        QVERIFY(http.isValid());
        QCOMPARE(http.data().toString(), u"HTTP"_s);
        QCOMPARE(http.column(), 2);
        QCOMPARE(rows_of(model).size(), 4);
        QCOMPARE(model.index(0, 1).data().toString(), u"app-01"_s);
        QCOMPARE(model.index(2, 2).data().toString(), u"Gi0/3"_s);
        QCOMPARE(counts.size(), 0); // still four open problems
    }

    void tooltips_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("check with output, last ok")
            << u"p:1:11"_s
            << u"web-01 / HTTP: CRITICAL\nHTTP CRITICAL - 503\nSenast OK: 2026-12-20 08:00:00"_s;
        QTest::newRow("acknowledged")
            << u"p:1:12"_s << u"web-01 / Disk: CRITICAL\nDISK 98%\nKvitterat av anna"_s;
        QTest::newRow("soft, attempts")
            << u"p:3:31"_s << u"dns-01 / DNS: UNKNOWN\nFörsök 1 av 3 (mjukt läge)"_s;
        QTest::newRow("silenced port with a reason")
            << u"sp:22"_s
            << u"core-sw-01 / Gi0/4: WARNING\nStör ej: pågår\nUndertryckt: Servicefönster"_s;
        QTest::newRow("host") << u"h:3"_s
                              << u"dns-01: UNKNOWN\nAdress: 10.0.0.9\n"
                                 u"Checkar och portar: 1 STALE, 1 UNKNOWN"_s;
        QTest::newRow("group")
            << u"g:-"_s
            << u"Utan grupp\nEnheter: 3\n"
               u"Checkar och portar: 1 STALE, 3 CRITICAL, 1 WARNING, 1 UNKNOWN"_s;
    }

    // The overview's rows explain themselves through the filter proxy.
    void tooltips()
    {
        QFETCH(QString, key);
        QFETCH(QString, tooltip);
        const Payload tree = payload(tree_payload());
        const std::unique_ptr<TreeModel> model = build_tree_model(*tree);
        OverviewFilter proxy;
        proxy.setSourceModel(model.get());
        proxy.set_records(records_of(*tree));
        QModelIndex found;
        const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int r = 0; r < proxy.rowCount(parent); ++r) {
                const QModelIndex index = proxy.index(r, 0, parent);
                if (index.data(ROLE_KEY).toString() == key) {
                    found = index;
                }
                walk(index);
            }
        };
        walk({});
        QVERIFY(found.isValid());
        QCOMPARE(found.siblingAtColumn(2).data(Qt::ToolTipRole).toString(), tooltip);
    }

    void problem_tooltip_without_tree_record()
    {
        ProblemModel model;
        model.set_show_handled(true);
        json status = {{"problems",
                        {problem(9, 91, {}, "x-01", "Ping", "warning",
                                 {{"acknowledged", true}, {"dnd", true}, {"hard", false}})}}};
        model.set_status(payload(status), false);
        QCOMPARE(model.index(0, 3).data(Qt::ToolTipRole).toString(),
                 u"x-01 / Ping: WARNING\nKvitterat\nStör ej: pågår\nMjukt läge"_s);
        QCOMPARE(model.index(0, 5).data().toString(), u"✓ Sett · 🔕 Stör ej"_s);
    }
};

} // namespace korvel

QTEST_MAIN(korvel::TestProblemModel)
#include "tst_problem_model.moc"
