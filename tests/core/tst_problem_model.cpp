// The problem list's model: rows, order and the join with the tree payload, its update in
// place by problem key against a fresh build, its filter and order, and the tooltips of
// problem and overview rows.

#include <memory>
#include <random>

#include <QAbstractItemModelTester>
#include <QFont>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QtTest>

#include "core/natural_order.h"
#include "core/overview_filter.h"
#include "core/problem_filter.h"
#include "core/problem_model.h"
#include "core/tree_model.h"
#include "support/estate.h"
#include "support/fresh_tree.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

// Moves the value into a shared read-only json, so the caller gives up its own and holders of the
// pointer cannot change the tree under each other.
Payload payload(json value)
{
    return std::make_shared<const json>(std::move(value));
}

// The problems of a small estate: one of each kind of state.
json status_payload()
{
    // Entry positions matter: update_follows_keys edits entry 1 (Gi0/3) and erases entry 6
    // (gone-01) by index. The last entry repeats the key of the first with another status. The
    // tests expect a single HTTP row, CRITICAL, so the later entry wins.
    return test::status_answer(
        {test::check_problem(1, 11, "web-01", "HTTP", "warning"),
         test::port_problem(2, 21, "core-sw-01", "Gi0/3", "critical"),
         test::check_problem(1, 12, "web-01", "Disk", "critical", {{"acknowledged", true}}),
         test::check_problem(3, 31, "dns-01", "DNS", "unknown", {{"hard", false}}),
         test::check_problem(3, 32, "dns-01", "NTP", "stale"),
         test::port_problem(2, 22, "core-sw-01", "Gi0/4", "warning", {{"dnd", true}}),
         test::check_problem(4, 41, "gone-01", "Ping", "critical"),
         test::check_problem(1, 11, "web-01", "HTTP", "critical")}); // the same key again
}

json tree_answer()
{
    // Hosts 1 to 3 only: the problem on host 4 in status_payload finds no record here, which gives
    // the tests a row without joined text. HTTP is added first and is therefore plugins[0], which
    // rows_follow_the_tree_and_the_setting rewrites.
    return test::Estate()
        .host_without_group(1, "web-01", "10.0.0.5", "critical")
        .host_without_group(2, "core-sw-01", "10.0.0.1", "critical")
        .host_without_group(3, "dns-01", "10.0.0.9", "unknown")
        .check(1, 11, "HTTP", "critical",
               {{"output_text", "HTTP CRITICAL - 503"}, {"last_success_at", "2026-12-20 08:00:00"}})
        .check(
            1, 12, "Disk", "critical",
            {{"output_text", "DISK 98%"}, {"acknowledged", true}, {"acknowledged_by_name", "anna"}})
        .check(3, 31, "DNS", "unknown",
               {{"hard", false}, {"consecutive_failures", 1}, {"max_attempts", 3}})
        .check(3, 32, "NTP", "stale")
        .port(2, 21, "Gi0/3", "critical",
              {{"output_text", "Länk nere"}, {"collected_at", "2026-12-20 09:00:00"}})
        .port(2, 22, "Gi0/4", "warning", {{"dnd", true}, {"suppressed_reason", "Servicefönster"}})
        .answer();
}

// The list as the window has it: the poller's deriver, the model and its filter.
struct List {
    // Has to live as long as the model: it compares each answer with the one before, and a digest
    // may carry no rows when nothing changed.
    StatusDeriver deriver;
    ProblemModel model;
    // Built on model, so it must stay declared after it. Members are then constructed in the right
    // order, and the filter is destroyed while its source still exists.
    ProblemFilter filter{model};
    // Runs one answer through the same two steps each time, derive and then apply. Without records
    // no tree is joined, so the rows hold only what the status answer itself says.
    void feed(const json& status, bool alarm_on_soft = false,
              std::shared_ptr<const TreeRecords> records = nullptr)
    {
        model.apply(*deriver.derive(status, alarm_on_soft, std::move(records)));
    }
};

// Flattens the top-level rows to text as shown, one string a row, which lets a whole list be
// compared at once. Empty cells still leave their bar: six columns give five bars, as in
// "CRITICAL|gone-01|Ping|||".
QStringList rows_of(const QAbstractItemModel& model)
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

        // The fifth column has two sources: a check shows its last_success_at and a port its
        // collected_at. Disk has neither and leaves the cell empty.
        const QString http = u"CRITICAL|web-01|HTTP|HTTP CRITICAL - 503|2026-12-20 08:00:00|"_s;
        const QString port = u"CRITICAL|core-sw-01|Gi0/3|Länk nere|2026-12-20 09:00:00|"_s;
        const QString gone = u"CRITICAL|gone-01|Ping|||"_s; // not in the tree: no join
        const QString dns = u"UNKNOWN|dns-01|DNS|||försök 1/3"_s;
        const QString ntp = u"STALE|dns-01|NTP|||"_s;
        const QString disk = u"CRITICAL|web-01|Disk|DISK 98%||✓ Sett av anna"_s;
        const QString gi04 = u"WARNING|core-sw-01|Gi0/4|||🔕 Stör ej · 🔕 Servicefönster"_s;

        // Eight entries make seven keys. Disk is acknowledged, Gi0/4 is in do-not-disturb and DNS
        // is soft, so those three count as handled and four stay open.
        QTest::newRow("open only, soft ones handled")
            << false << false << 4 << QStringList{port, gone, http, ntp};
        // With soft alarms on, DNS counts as open: five rows, and UNKNOWN sorts between CRITICAL
        // and STALE.
        QTest::newRow("open only, soft ones alarm")
            << false << true << 5 << QStringList{port, gone, http, dns, ntp};
        // Showing handled rows does not alter the open count, which stays 4 with seven rows on
        // show. Being handled weighs more than status in the order: Disk is CRITICAL but comes
        // after the STALE NTP.
        QTest::newRow("handled too, after the open ones")
            << true << false << 4 << QStringList{port, gone, http, ntp, disk, dns, gi04};
    }

    void rows_order_and_join()
    {
        QFETCH(bool, show_handled);
        QFETCH(bool, alarm_on_soft);
        QFETCH(int, open);
        QFETCH(QStringList, rows);

        List list;
        // Attached before the first feed, so that it also checks the signals and indexes of the
        // change from an empty list to a filled one.
        QAbstractItemModelTester tester(&list.filter,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.filter.set_show_handled(show_handled);
        list.feed(status_payload(), alarm_on_soft, records_of(tree_answer()));
        QCOMPARE(rows_of(list.filter), rows);
        QCOMPARE(list.model.open_count(), open);
        QCOMPARE(list.filter.headerData(5, Qt::Horizontal).toString(), u"Flaggor"_s);
        const QModelIndex first = list.filter.index(0, 0);
        // The key reads host, check, port, with a dash for the part that does not apply: "2:-:21"
        // is port 21 on host 2, while a check looks like "1:11:-".
        QCOMPARE(first.data(ROLE_KEY).toString(), u"2:-:21"_s);
        QCOMPARE(first.data(ROLE_TARGET).value<Target>(),
                 (Target{TargetKind::port, {}, 2, {}, 21, u"Gi0/3"_s}));
    }

    // A new payload moves, drops and adds rows; persistent indexes (a view's selection and
    // current row) follow their problem keys. Rows that came after the first payload are new.
    void update_follows_keys()
    {
        List list;
        QAbstractItemModelTester tester(&list.filter,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.feed(status_payload());
        // Goes by key through the source model and maps to the filter, because the two number
        // their rows differently once rows are sorted or hidden.
        const auto at = [&](const QString& key, int column) {
            return list.filter.mapFromSource(list.model.index(list.model.row_of(key), column));
        };
        // Taken in column 2, not 0, so that the later check on column() shows the index kept its
        // cell and not just its row.
        const QPersistentModelIndex http(at(u"1:11:-"_s, 2));
        const QPersistentModelIndex gone(at(u"4:41:-"_s, 0));
        QVERIFY(http.isValid() && gone.isValid());
        // Created after the first feed, so that the signals of the initial fill are not counted.
        QSignalSpy counts(&list.model, &ProblemModel::counts_changed);

        json next = status_payload();
        // Erasing entry 6 leaves the lower positions alone, so entry 1 on the next line is still
        // Gi0/3.
        next["problems"].erase(6);                 // gone-01 recovered
        next["problems"][1]["status"] = "warning"; // Gi0/3 drops below HTTP
        next["problems"].push_back(test::check_problem(5, 51, "app-01", "Kö", "critical"));
        list.feed(next);

        // A model reset would invalidate both persistent indexes. One lost and one kept shows that
        // the update took out the dropped row and carried the other along.
        QVERIFY(!gone.isValid());
        QVERIFY(http.isValid());
        QCOMPARE(http.data().toString(), u"HTTP"_s);
        QCOMPARE(http.column(), 2);
        // What is left open is app-01, HTTP, Gi0/3 and NTP, in that order: two CRITICAL by host
        // name, then WARNING, then STALE.
        QCOMPARE(rows_of(list.filter).size(), 4);
        QCOMPARE(list.filter.index(0, 1).data().toString(), u"app-01"_s);
        QCOMPARE(list.filter.index(0, 0).data().toString(), u"Ny · CRITICAL"_s);
        QVERIFY(list.filter.index(0, 1).data(Qt::FontRole).value<QFont>().bold());
        QCOMPARE(list.filter.index(2, 2).data().toString(), u"Gi0/3"_s);
        // One problem left and one came, so the open count is 4 before and after, and only the
        // count of new ones moves from 0 to 1.
        QCOMPARE(list.model.open_count(), 4);
        QCOMPARE(list.model.new_count(), 1);
        QCOMPARE(counts.size(), 1); // the new one; still four open problems

        // Takes away the "Ny" prefix and the bold font without a new answer. The new count falls
        // from 1 to 0, which brings the second counts_changed.
        list.model.clear_new();
        QCOMPARE(list.filter.index(0, 0).data().toString(), u"CRITICAL"_s);
        QVERIFY(!list.filter.index(0, 1).data(Qt::FontRole).isValid());
        QCOMPARE(list.model.new_count(), 0);
        QCOMPARE(counts.size(), 2);
    }

    // Any sequence of answers, applied in place, shows what a list made from the last answer
    // alone shows, in the default order and in a column's.
    void update_in_place_equals_fresh_build()
    {
        // A fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
        // Another standard library may draw other numbers, since the distribution's algorithm is
        // not standardised.
        std::mt19937 random(20270102);
        // Both ends of the distribution are inclusive, hence below - 1: pick(3) gives 0, 1 or 2.
        // The argument must be at least 1.
        const auto pick = [&random](int below) {
            return int(std::uniform_int_distribution<int>(0, below - 1)(random));
        };
        const char* const statuses[] = {"critical", "warning", "unknown", "stale", "pending"};
        const auto answer = [&] {
            json problems = json::array();
            for (int host = 1; host <= 12; ++host) {
                for (int check = 1; check <= 5; ++check) {
                    // Leaves out about a third of the 60 possible problems, so keys vanish and
                    // return between answers and the update has rows to insert and remove.
                    if (pick(3) == 0) {
                        continue;
                    }
                    // The name varies while the key stays: host 7 may be h7, h107 or h207. A kept
                    // row must then change its text and may have to move in the order.
                    const std::string name = "h" + std::to_string(pick(3) * 100 + host);
                    problems.push_back(test::check_problem(
                        host, check, name, "c" + std::to_string(check), statuses[pick(5)],
                        {{"acknowledged", pick(4) == 0},
                         {"dnd", pick(6) == 0},
                         {"hard", pick(3) != 0}}));
                }
            }
            return test::status_answer(problems);
        };

        List list;
        // Both layers get a tester, so that a wrong signal in the model is reported there and not
        // only as a fault seen through the filter.
        QAbstractItemModelTester model_tester(
            &list.model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester filter_tester(
            &list.filter, QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.filter.set_show_handled(true);
        for (int step = 0; step < 60; ++step) {
            // Steps 3, 10, 17 and so on send an empty list, which tests emptying the model and
            // filling it again from nothing.
            const json status = step % 7 == 3 ? test::status_answer(json::array()) : answer();
            // Switches the setting on at every fifth step, so rows also change between open and
            // handled when their own record does not.
            const bool soft = step % 5 == 0;
            list.feed(status, soft);
            // A list fed once has no new rows. Without this, the rows that arrived in this step
            // would carry the "Ny" prefix and differ from the fresh list's.
            list.model.clear_new();
            List fresh;
            fresh.filter.set_show_handled(true);
            fresh.feed(status, soft);
            QCOMPARE(rows_of(list.filter), rows_of(fresh.filter));
            QCOMPARE(list.model.open_count(), fresh.model.open_count());
            if (step % 3 == 0) { // the same answer again: rows kept as they were made
                list.feed(status, soft);
                QCOMPARE(rows_of(list.filter), rows_of(fresh.filter));
            }
            // Goes through columns 1 to 5; step 7, for example, sorts by column 3.
            const int column = 1 + step % 5;
            list.filter.sort(column, Qt::DescendingOrder);
            fresh.filter.sort(column, Qt::DescendingOrder);
            QCOMPARE(rows_of(list.filter), rows_of(fresh.filter));
            // Back to the default order, which the next step's fresh list starts in; otherwise the
            // first comparison there would fail on order alone.
            list.filter.sort(0, Qt::AscendingOrder);
        }
    }

    // A row made for an answer is kept for the next one only while its record, the tree and
    // the soft-alarm setting stay the same.
    void rows_follow_the_tree_and_the_setting()
    {
        List list;
        list.filter.set_show_handled(true);
        json tree = tree_answer();
        list.feed(status_payload(), false, records_of(tree));
        // Looks the row up by key at each call, since a feed may have moved it.
        const auto http = [&](int column) {
            const int row = list.model.row_of(u"1:11:-"_s);
            return list.filter.mapFromSource(list.model.index(row, column)).data().toString();
        };
        QCOMPARE(http(3), u"HTTP CRITICAL - 503"_s);
        // Only the tree changes and the status answer stays the same, so a row reused on the
        // strength of its status record alone would still show the old output.
        tree["plugins"][0]["output_text"] = "HTTP OK";
        const auto changed = records_of(tree);
        list.feed(status_payload(), false, changed);
        QCOMPARE(http(3), u"HTTP OK"_s);
        QCOMPARE(list.model.open_count(), 4);
        // Same status and same records as in the call before: the setting is the only difference,
        // and the kept rows must still be made anew.
        list.feed(status_payload(), true, changed); // the soft DNS alarm opens
        QCOMPARE(list.model.open_count(), 5);
        list.feed(status_payload(), true, nullptr); // no tree: nothing joined
        QCOMPARE(http(3), QString());
    }

    // An answer that changes nothing the list shows changes nothing in the model.
    void unchanged_answer_leaves_the_rows()
    {
        List list;
        list.feed(status_payload());
        QSignalSpy changed(&list.model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&list.model, &QAbstractItemModel::rowsInserted);
        // The list's own deriver has to be used, because it holds the earlier answer to compare
        // with. The digest is taken by hand instead of through feed so that its rows can be
        // inspected.
        StatusDeriver& deriver = list.deriver;
        json again = status_payload();
        // Makes the answer differ in a member the list does not show, so equality of the whole
        // answer is not what is being tested.
        again["server_time"] = "2027-01-02 12:00:00";
        const StatusDigestPtr digest = deriver.derive(again, false, nullptr);
        // A null rows pointer means that no row changed, not that the list is empty; apply must
        // then leave the model's rows alone.
        QVERIFY(!digest->rows);
        list.model.apply(*digest);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(inserted.size(), 0);
    }

    void natural_order_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order"); // -1: a first, 0: beside, 1: b first
        QTest::newRow("number after number") << u"acc-sw-2"_s << u"acc-sw-10"_s << -1;
        // As text "1002" sorts before "105", because 0 comes before 5 in the third place. As
        // numbers 105 is the smaller, so b goes first.
        QTest::newRow("longer number") << u"acc-sw-1002"_s << u"acc-sw-105"_s << 1;
        QTest::newRow("same number, then text") << u"sw-10a"_s << u"sw-10b"_s << -1;
        QTest::newRow("case does not count") << u"Web-01"_s << u"web-01"_s << 0;
        QTest::newRow("leading zeros do not count") << u"h007"_s << u"h7"_s << 0;
        QTest::newRow("prefix first") << u"web"_s << u"web-01"_s << -1;
        QTest::newRow("digits before letters") << u"1x"_s << u"ax"_s << -1;
        // Twenty nines against a one with twenty zeros: both exceed the largest 64-bit value, so a
        // conversion to an integer could not tell them apart.
        QTest::newRow("numbers beyond 64 bits")
            << u"n99999999999999999999"_s << u"n100000000000000000000"_s << -1;
        QTest::newRow("empty first") << QString() << u"a"_s << -1;
        QTest::newRow("case folded before the number") << u"Web-2"_s << u"web-10"_s << -1;
    }

    void natural_order()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        // The comparison promises a sign only, not a size, so the result is reduced to -1, 0 or 1
        // before it is checked.
        const auto sign = [](int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); };
        QCOMPARE(sign(natural_compare(a, b)), order);
        // Swapping the arguments must flip the sign; a sort needs this to give a consistent order.
        QCOMPARE(sign(natural_compare(b, a)), -order);
    }

    // The search and the status filter narrow the rows; the selected rows that still show
    // stay selected, and come back selectable once the filter is cleared.
    void filter_keeps_selection()
    {
        List list;
        QAbstractItemModelTester tester(&list.filter,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        json status = test::status_answer(json::array());
        // Hosts 3, 6, 9 and 12 become WARNING and the other eight CRITICAL, so acc-sw-1 and
        // acc-sw-2 fill the first two rows.
        for (int host = 1; host <= 12; ++host) {
            const std::string name = "acc-sw-" + std::to_string(host);
            status["problems"].push_back(
                test::check_problem(host, 1, name, "Ping", host % 3 == 0 ? "warning" : "critical"));
        }
        list.feed(status);
        QCOMPARE(list.filter.index(0, 1).data().toString(), u"acc-sw-1"_s);
        QCOMPARE(list.filter.index(1, 1).data().toString(), u"acc-sw-2"_s);
        QItemSelectionModel selection(&list.filter);
        const auto select = [&](int row) {
            // The Rows flag widens the selection to the whole row. selectedRows lists only rows
            // selected in full, so a single cell would not show up there.
            selection.select(list.filter.index(row, 0),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
        };
        const auto selected_hosts = [&] {
            QStringList hosts;
            for (const QModelIndex& index : selection.selectedRows(1)) {
                hosts << index.data().toString();
            }
            // The selection model gives no row order for its ranges, so the names are sorted to
            // make the comparison stable.
            hosts.sort();
            return hosts;
        };
        select(0); // acc-sw-1
        select(1); // acc-sw-2
        selection.setCurrentIndex(list.filter.index(0, 0), QItemSelectionModel::NoUpdate);

        // Matching ignores case and finds text inside the name. Row acc-sw-2 is filtered out and
        // takes its selection with it.
        list.filter.set_text(u"SW-1"_s); // acc-sw-1, acc-sw-10, -11, -12
        QCOMPARE(list.filter.rowCount(), 4);
        QCOMPARE(selected_hosts(), QStringList{u"acc-sw-1"_s});
        QCOMPARE(selection.currentIndex().siblingAtColumn(1).data().toString(), u"acc-sw-1"_s);

        list.filter.set_statuses({u"warning"_s}); // of those only acc-sw-12
        QCOMPARE(rows_of(list.filter), QStringList{u"WARNING|acc-sw-12|Ping|||"_s});
        // Hides every row, and with them the last of the selection. That is why, once the filter
        // is cleared, only the row selected anew is expected.
        list.filter.set_text(u"ingen sådan"_s);
        QCOMPARE(list.filter.rowCount(), 0);

        list.filter.set_text({});
        // Passing the full set of statuses is how the narrowing is lifted: all twelve rows show
        // again.
        list.filter.set_statuses(
            {ProblemFilter::FILTERED_STATUSES.begin(), ProblemFilter::FILTERED_STATUSES.end()});
        QCOMPARE(list.filter.rowCount(), 12);
        select(1);
        QCOMPARE(selected_hosts(), QStringList{u"acc-sw-2"_s});

        // A column's order keeps the selection and puts names in natural order.
        list.filter.sort(1, Qt::AscendingOrder);
        // Natural order puts acc-sw-10 at index 9. Plain text order would have acc-sw-7 there,
        // after 1, 10, 11, 12 and 2 to 6.
        QCOMPARE(list.filter.index(9, 1).data().toString(), u"acc-sw-10"_s);
        QCOMPARE(selected_hosts(), QStringList{u"acc-sw-2"_s});
        list.filter.sort(1, Qt::DescendingOrder);
        QCOMPARE(list.filter.index(0, 1).data().toString(), u"acc-sw-12"_s);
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
        // The group sums up the checks and ports of its three hosts, handled ones included: HTTP,
        // Disk and Gi0/3 make the three CRITICAL.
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
        const Payload tree = payload(tree_answer());
        // Declared before the proxy, so that the proxy is destroyed first and never refers to a
        // deleted source model.
        const std::unique_ptr<TreeModel> model = build_tree_model(*tree);
        OverviewFilter proxy;
        proxy.setSourceModel(model.get());
        proxy.set_records(records_of(*tree));
        QModelIndex found;
        // A std::function and not auto, because the lambda has to call itself by name to go down
        // into each row's children.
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
        List list;
        // The problem is acknowledged, in do-not-disturb and soft, so it is handled and the filter
        // would hide it by default.
        list.filter.set_show_handled(true);
        const json status = test::status_answer(
            {test::check_problem(9, 91, "x-01", "Ping", "warning",
                                 {{"acknowledged", true}, {"dnd", true}, {"hard", false}})});
        list.feed(status);
        // Without a tree record there is no name after "Kvitterat" and there are no attempt
        // numbers. The tooltip still states the three flags from the status answer.
        QCOMPARE(list.filter.index(0, 3).data(Qt::ToolTipRole).toString(),
                 u"x-01 / Ping: WARNING\nKvitterat\nStör ej: pågår\nMjukt läge"_s);
        QCOMPARE(list.filter.index(0, 5).data().toString(), u"✓ Sett · 🔕 Stör ej"_s);
    }
};

} // namespace korvel

// The moc output is included below because the Q_OBJECT class is defined in this .cpp; without it
// the class's meta-object code would be missing at link time.
QTEST_MAIN(korvel::TestProblemModel)
#include "tst_problem_model.moc"
