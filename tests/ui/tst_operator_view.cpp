// The operator's view against the stand-in server: the problem list in the window, actions on
// several rows, ending do-not-disturb, the way out of a search, and the tray notice's click.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QInputDialog>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QStatusBar>
#include <QtTest>

#include "core/settings.h"
#include "core/version.h"
#include "support/estate.h"
#include "support/faults.h"
#include "support/main_window_access.h"
#include "support/on_shown.h"
#include "support/qtest_json.h"
#include "support/sim_fixture.h"
#include "support/widgets.h"
#include "ui/main_window.h"
#include "ui/problem_pane.h"
#include "ui/tray.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

using test::choose;
using test::entries_of;
using test::OnShown;

// The test of the problem menu expects this text in the entry list between one group of actions
// and the next.
const QString SEPARATOR = u"—"_s;

// A problem that the estate's status does not have.
json tls_problem()
{
    // Host 20 and check 301 give the row the key 20:301:-, by which the tests find it again.
    return test::check_problem(20, 301, "web-01", "TLS", "critical");
}

// Starts the window as an operator against the simulated server and runs the event loop until both
// the tree and the problem list have rows. A QVERIFY in the constructor would leave only the
// constructor, so the outcome is kept in `ready` and each test checks that first.
struct Fixture : test::SimFixture {
    Fixture()
    {
        server.set_server_version(client_version().toStdString());
        // The estate is put in place before the window exists, so the window's first answer
        // already holds these rows.
        server.edit_estate([](json& e) { e = test::switch_and_web_server(); });
        window = std::make_unique<MainWindow>(
            std::make_unique<KorvelClient>(server.base_url(), server.issue_token("operator")),
            json{{"roles", {"operator"}}}, client_version());
        window->show();
        // qWaitFor handles events while it waits, which the window needs to receive its answers;
        // after 10 seconds it gives up and `ready` stays false.
        ready = QTest::qWaitFor(
            [this] {
                return access().model().rowCount() > 0 && access().problems().rowCount() > 0;
            },
            10000);
    }

    MainWindowAccess access() const { return {*window}; }

    // Searches the source model, where rows hidden by the search still exist, and maps the hit
    // through the proxy. A row that the search hides therefore comes back as an invalid index,
    // which the tests use to ask whether a row shows.
    QModelIndex view_index(const QString& key) const
    {
        const TreeModel& model = access().model();
        QModelIndex found;
        // A lambda cannot name itself, so the recursion goes through a std::function captured by
        // reference. The walk does not stop at a hit: with a duplicate key the last one would win.
        const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int row = 0; row < model.rowCount(parent); ++row) {
                const QModelIndex index = model.index(row, 0, parent);
                if (index.data(ROLE_KEY).toString() == key) {
                    found = index;
                }
                walk(index);
            }
        };
        walk({});
        return access().proxy().mapFromSource(found);
    }

    QPoint point_of(const QString& key) const
    {
        const QModelIndex index = view_index(key);
        // The scroll comes first because visualRect is in viewport coordinates and is empty for a
        // row under a closed parent; scrollTo opens the parents and brings the row into view.
        access().tree().scrollTo(index);
        return access().tree().visualRect(index).center();
    }

    void select(const QStringList& keys) const
    {
        QItemSelectionModel* selection = access().tree().selectionModel();
        // Each select below adds to the selection, so what an earlier step selected has to be
        // cleared here.
        selection->clearSelection();
        for (const QString& key : keys) {
            access().tree().scrollTo(view_index(key));
            selection->select(view_index(key),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // Opens the menu with `open` and picks `entry`; the entries that it offered.
    QStringList pick(const std::function<void()>& open, const QString& entry) const
    {
        QStringList entries;
        // The picker is set up before open() runs, because the menu is answered while that call is
        // still under way. The entries are read before the choice is made, and are complete when
        // open() returns.
        OnShown<QMenu> picker([&](QMenu* menu) {
            entries = entries_of(*menu);
            choose(menu, entry);
        });
        open();
        return entries;
    }

    // The recorded requests of one method, in the order they came, without the two polling paths.
    // A poll that happens to arrive during a test thus does not change the counts.
    std::vector<sim::RecordedRequest> requests_by(const std::string& method) const
    {
        std::vector<sim::RecordedRequest> result;
        for (const sim::RecordedRequest& request : server.requests()) {
            if (request.method == method && request.path != "/api/status"
                && request.path != "/api/tree/status") {
                result.push_back(request);
            }
        }
        return result;
    }

    QString status_message() const { return window->statusBar()->currentMessage(); }

    // Declared in the derived struct, so the window is destroyed before the server that the base
    // holds and that it talks to.
    std::unique_ptr<MainWindow> window;
    bool ready = false;
};

} // namespace

// Every test builds its own Fixture, so windows and servers are not shared between tests. Saved
// settings are, and a test that changes them has to put them back.
class TestOperatorView : public QObject {
    Q_OBJECT

private slots:
    // The interval is far longer than a test takes, so the timer does not add a poll in the middle
    // of one.
    void initTestCase() { QVERIFY(set_refresh_seconds(300)); }

    // Three rows selected, one of them a port whose acknowledgement fails: one prompt, the
    // calls one after the other, one box that names the failure, one refresh after the batch.
    void batch_acknowledge_with_one_failing()
    {
        Fixture f;
        QVERIFY(f.ready);
        // The fault hits the second of the three calls, so the test can tell whether the batch
        // goes on after a failure.
        f.server.add_fault(test::answer_fault("POST", "/api/switch-ports/200/acknowledge", 500,
                                              R"({"error": "Internt fel"})"));
        // The fourth key is a group, which has no alarm of its own to acknowledge: the menu below
        // still says 3.
        f.select({u"p:10:100"_s, u"sp:200"_s, u"p:20:300"_s, u"g:1"_s});
        f.server.clear_requests();

        int prompts = 0;
        QString label;
        OnShown<QInputDialog> prompt([&](QInputDialog* dialog) {
            ++prompts;
            label = dialog->labelText();
            dialog->setTextValue(u"byter kabel"_s);
            dialog->accept();
        });
        QString shown;
        OnShown<QMessageBox> box([&](QMessageBox* message) {
            shown = message->text();
            message->accept();
        });
        const QStringList entries = f.pick(
            [&] { f.access().context_menu(f.point_of(u"p:10:100"_s)); }, u"Kvittera 3 larm…"_s);
        // The counts differ by action: all three alarms can be acknowledged, but the switch port
        // cannot be rechecked, so the recheck entry says 2.
        QCOMPARE(entries,
                 (QStringList{u"Kvittera 3 larm…"_s, u"Stör ej för 3…"_s, u"Kör recheck (2)"_s}));
        QVERIFY(prompt.done());
        QCOMPARE(label, u"Kvittera 3 larm.\nKommentar (valfri):"_s);
        QTRY_VERIFY(box.done());
        QCOMPARE(shown, u"Kvittensen utförd för 2 av 3. Misslyckades:\n"
                        u"core-sw-01 / Gi0/1: Internt fel"_s);

        // All three calls were made even though the second was answered with 500.
        const std::vector<sim::RecordedRequest> posts = f.requests_by("POST");
        QCOMPARE(posts.size(), std::size_t(3));
        QCOMPARE(posts[0].path, std::string("/api/hosts/10/plugins/100/acknowledge"));
        QCOMPARE(posts[1].path, std::string("/api/switch-ports/200/acknowledge"));
        QCOMPARE(posts[2].path, std::string("/api/hosts/20/plugins/300/acknowledge"));
        for (const sim::RecordedRequest& post : posts) {
            // The one comment from the prompt is the whole body of each call, the failed one
            // included.
            QCOMPARE(json::parse(post.body), json({{"comment", "byter kabel"}}));
        }
        // No poll between the calls; one after the last.
        QTRY_VERIFY(!f.server.requests().empty()
                    && f.server.requests().back().path != posts[2].path);
        int polls_between = 0;
        bool after_first = false;
        bool after_last = false;
        // Counts the status polls after the first acknowledgement and before the last. The log
        // post, status, post, post would give 1, while post, post, post, status gives 0, since
        // `after_last` is set before that poll is looked at.
        for (const sim::RecordedRequest& request : f.server.requests()) {
            after_first = after_first || request.path == posts[0].path;
            if (request.path == posts[2].path) {
                after_last = true;
            }
            if (after_first && !after_last && request.path == "/api/status") {
                ++polls_between;
            }
        }
        QCOMPARE(polls_between, 0);
        QTRY_VERIFY(!f.server.requests_to("/api/status").empty());
        QCOMPARE(prompts, 1);
    }

    // A server's long error text is cut in the batch's box like in every other message.
    void batch_failure_box_cuts_the_server_text()
    {
        Fixture f;
        QVERIFY(f.ready);
        QString long_text;
        // Forty lines make a text of about 2100 characters, far above both limits checked below,
        // so it has to be cut by length and by lines.
        for (int line = 1; line <= 40; ++line) {
            long_text += u"Rad %1 av ett mycket långt felmeddelande från servern\n"_s.arg(line);
        }
        f.server.add_fault(
            test::answer_fault("POST", "/api/switch-ports/200/acknowledge", 500,
                               nlohmann::json{{"error", long_text.toStdString()}}.dump()));
        // The check succeeds and the port fails, so the box has both a count of 1 of 2 and a
        // server text to cut.
        f.select({u"p:10:100"_s, u"sp:200"_s});

        OnShown<QInputDialog> prompt([](QInputDialog* dialog) { dialog->accept(); });
        QString shown;
        OnShown<QMessageBox> box([&](QMessageBox* message) {
            shown = message->text();
            message->accept();
        });
        f.pick([&] { f.access().context_menu(f.point_of(u"sp:200"_s)); }, u"Kvittera 2 larm…"_s);
        QTRY_VERIFY(box.done());
        QVERIFY2(shown.startsWith(u"Kvittensen utförd för 1 av 2. Misslyckades:\n"
                                  u"core-sw-01 / Gi0/1: Rad 1 av ett mycket långt"_s),
                 qPrintable(shown));
        // The limits hold for the whole box, summary line included: 300 characters and the
        // ellipsis make 301, with at most five line breaks. The ellipsis at the end shows that the
        // text was really cut.
        QVERIFY2(shown.size() <= 301 && shown.count(u'\n') <= 5 && shown.endsWith(u"…"_s),
                 qPrintable(shown));
    }

    void batch_recheck_reports_in_the_status_bar()
    {
        Fixture f;
        QVERIFY(f.ready);
        // A check, a whole host and a switch port. Only the first two can be rechecked, hence the
        // 2 in the menu entry and in the status message.
        f.select({u"p:10:100"_s, u"h:20"_s, u"sp:200"_s});
        f.access().on_tree(f.server.estate()); // a poll keeps the selection
        QStringList kept;
        for (const QModelIndex& index : f.access().tree().selectionModel()->selectedRows()) {
            kept << f.access().key_at(index);
        }
        // selectedRows() promises no order by key, so the keys are sorted before they are
        // compared.
        kept.sort();
        QCOMPARE(kept, (QStringList{u"h:20"_s, u"p:10:100"_s, u"sp:200"_s}));
        f.pick([&] { f.access().context_menu(f.point_of(u"sp:200"_s)); }, u"Kör recheck (2)"_s);
        QTRY_COMPARE(f.status_message(), u"Recheck utförd för 2 av 2"_s);
        const std::vector<sim::RecordedRequest> posts = f.requests_by("POST");
        QCOMPARE(posts.size(), std::size_t(2));
        QCOMPARE(posts[0].path, std::string("/api/hosts/10/plugins/100/recheck"));
        // For a host row the path has no plugin part: the host as a whole is rechecked.
        QCOMPARE(posts[1].path, std::string("/api/hosts/20/recheck"));
    }

    void end_dnd_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<bool>("matches");
        QTest::newRow("the check's own session") << u"plugin"_s << true;
        QTest::newRow("only the host's session") << u"host"_s << false;
    }

    // Ending do-not-disturb from a check's row may only end a session made for that very check.
    // When the host's session is what covers it, nothing is cancelled and a box points to the
    // host's row instead.
    void end_dnd()
    {
        QFETCH(QString, scope);
        QFETCH(bool, matches);
        Fixture f;
        QVERIFY(f.ready);
        KorvelClient other(f.server.base_url(), f.server.issue_token("admin"));
        // This session must be left alone; it would be the one cancelled if the window simply took
        // the first session in the list.
        other.dnd_create("plugin", 20, 300, {}, 60, "annan"); // another row's session
        // Only the plugin scope names check 100; for the host scope an empty Id is passed. The
        // session is created last, which is why back() below finds its id.
        other.dnd_create(scope.toStdString(), 10, scope == u"plugin"_s ? Id(100) : Id(), {}, 60);
        // The window gets the estate with the new sessions at once, since the menu offers to end
        // do-not-disturb only according to what the window knows.
        f.access().on_tree(f.server.estate());
        const std::size_t sessions = f.server.dnd_sessions().size();
        const auto ours = f.server.dnd_sessions().back()["id"].get<std::int64_t>();
        // From here on the log holds just what the menu entry causes, which the counts at the end
        // rely on.
        f.server.clear_requests();

        QString shown;
        OnShown<QMessageBox> box([&](QMessageBox* message) {
            shown = message->text();
            message->accept();
        });
        const QStringList entries = f.pick(
            [&] { f.access().context_menu(f.point_of(u"p:10:100"_s)); }, u"Avsluta Stör ej"_s);
        QVERIFY(entries.contains(u"Avsluta Stör ej"_s));
        if (matches) {
            QTRY_COMPARE(f.status_message(), u"Stör ej avslutat för core-sw-01 / Ping"_s);
            const std::vector<sim::RecordedRequest> posts = f.requests_by("POST");
            QCOMPARE(posts.size(), std::size_t(1));
            QCOMPARE(posts[0].path, "/api/dnd/" + std::to_string(ours) + "/cancel");
            QCOMPARE(f.server.dnd_sessions().size(), sessions - 1);
            // Checked after the status message has come, when the action has ended: success is
            // told in the status bar alone.
            QVERIFY(!box.done());
        } else {
            QTRY_VERIFY(box.done());
            QCOMPARE(shown, u"Ingen Stör ej-period hittades för core-sw-01 / Ping.\n"
                            u"Perioden gäller hela enheten: avsluta den från enhetens rad."_s);
            QVERIFY(f.requests_by("POST").empty());
            QCOMPARE(f.server.dnd_sessions().size(), sessions);
        }
        // In both cases the sessions are looked up once on the server before anything is decided.
        QCOMPARE(f.requests_by("GET").size(), std::size_t(1));
        QCOMPARE(f.requests_by("GET")[0].path, std::string("/api/dnd"));
    }

    // A search for a host shows it without its checks; the menu leads back to the whole tree.
    void show_in_whole_tree()
    {
        Fixture f;
        QVERIFY(f.ready);
        QTest::keyClicks(&f.access().search(), u"core-sw"_s);
        QVERIFY(f.view_index(u"h:10"_s).isValid());
        // The search text matches the host's name but not the name of its check, so the check is
        // hidden although its host shows.
        QVERIFY(!f.view_index(u"p:10:100"_s).isValid());
        const QStringList entries = f.pick([&] { f.access().context_menu(f.point_of(u"h:10"_s)); },
                                           u"Visa i hela trädet"_s);
        QCOMPARE(entries.last(), u"Visa i hela trädet"_s);
        QCOMPARE(f.access().search().text(), QString());
        QCOMPARE(f.access().key_at(f.access().tree().currentIndex()), u"h:10"_s);
        QVERIFY(f.access().tree().isExpanded(f.view_index(u"h:10"_s)));
        QVERIFY(f.view_index(u"p:10:100"_s).isValid());
        // The row is not merely open in the view: it also counts among the expanded keys.
        QVERIFY(f.access().expanded_keys().contains(u"h:10"_s));
        // Without a search the entry is not offered.
        OnShown<QMenu> read([&](QMenu* menu) {
            // A QVERIFY that fails here leaves only the lambda, but the test is still marked as
            // failed. The check of done() below makes sure that the lambda ran at all.
            QVERIFY(!entries_of(*menu).contains(u"Visa i hela trädet"_s));
            menu->close();
        });
        f.access().context_menu(f.point_of(u"h:10"_s));
        QVERIFY(read.done());
    }

    void problem_list_menu_and_show_in_overview()
    {
        Fixture f;
        QVERIFY(f.ready);
        // This search in the overview hides core-sw-01 and its check. The jump from the problem
        // list has to clear it, or the row it leads to could not be selected. The problem list
        // itself is not narrowed and still counts 3.
        QTest::keyClicks(&f.access().search(), u"web"_s);
        f.access().tabs().setCurrentWidget(&f.access().problem_tab());
        QCOMPARE(f.access().tabs().tabText(1), u"Problem (3)"_s);
        ProblemFilter& problems = f.access().problem_filter();
        QCOMPARE(problems.index(0, 2).data().toString(), u"Ping"_s);
        QTreeView& view = f.access().problem_view();
        // The point is taken from the view's own rectangle for the row, since the menu acts on the
        // row under it.
        const QPoint point = view.visualRect(problems.index(0, 1)).center();
        const QStringList entries =
            f.pick([&] { f.access().problem_menu(point); }, u"Visa i översikten"_s);
        // With a single row the entries carry no counts, unlike the batch menu of the overview.
        QCOMPARE(entries, (QStringList{u"Kvittera…"_s, u"Stör ej…"_s, u"Kör recheck"_s, SEPARATOR,
                                       u"Graf…"_s, SEPARATOR, u"Visa i översikten"_s}));
        QCOMPARE(f.access().tabs().currentWidget(), &f.access().overview_tab());
        QCOMPARE(f.access().search().text(), QString());
        QCOMPARE(f.access().key_at(f.access().tree().currentIndex()), u"p:10:100"_s);
    }

    // Polls keep the selected row selected and the list where the user scrolled it, and the
    // columns as fitted.
    void problem_list_keeps_selection_and_scroll()
    {
        Fixture f;
        QVERIFY(f.ready);
        f.access().tabs().setCurrentWidget(&f.access().problem_tab());
        json status = test::status_answer(json::array());
        for (int i = 0; i < 300; ++i) {
            // The numbers are padded to three digits so that order by name equals order by number:
            // host 1150 has the name host-150 and lands on row 150.
            const std::string host =
                "host-" + QString::number(i).rightJustified(3, u'0').toStdString();
            status["problems"].push_back(test::check_problem(1000 + i, 1, host, "Ping", "warning"));
        }
        f.access().on_status(status);
        QTreeView& view = f.access().problem_view();
        // The columns were fitted to the first rows; a new row's mark is not cut either.
        QVERIFY(static_cast<const QAbstractItemView&>(view).sizeHintForColumn(0)
                <= view.columnWidth(0));
        ProblemFilter& problems = f.access().problem_filter();
        const int row = f.access().problem_row(u"1150:1:-"_s);
        QCOMPARE(row, 150);
        view.setCurrentIndex(problems.index(row, 0));
        view.scrollTo(problems.index(row, 0), QAbstractItemView::PositionAtCenter);
        const int scrolled = view.verticalScrollBar()->value();
        QVERIFY(scrolled > 0);

        // The selected row moves from 150 to 149: one row goes in above it when host-200 becomes
        // critical, and two above it are erased. Index 20 is erased before 10, so that the first
        // erase does not shift the second.
        status["problems"][200]["status"] = "critical"; // moves to the top
        status["problems"].erase(20);
        status["problems"].erase(10);
        f.access().on_status(status);
        QCOMPARE(f.access().problem_row(u"1150:1:-"_s), 149);
        QCOMPARE(view.currentIndex().data(ROLE_KEY).toString(), u"1150:1:-"_s);
        const QModelIndexList selected = view.selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().data(ROLE_KEY).toString(), u"1150:1:-"_s);
        // The row has moved up one step, but the scroll position must be the same to the pixel.
        QCOMPARE(view.verticalScrollBar()->value(), scrolled);
        // They all came after the poller's first answer, in a window not yet active.
        QCOMPARE(f.access().tabs().tabText(1), u"Problem (298, 298 nya)"_s);
    }

    // The problem list's own search and status filter, "Inga träffar" when nothing matches, a
    // column's order; the order and the filter kept for the next start, the columns as
    // fitted across polls.
    void problem_list_search_filter_and_order()
    {
        {
            // The inner block ends the first window and its server before the next one starts, so
            // only the saved settings can carry the view over.
            Fixture f;
            QVERIFY(f.ready);
            // A poll could change rows or widths between the steps, so from here the test hands
            // over each payload itself.
            f.access().stop_polling();
            f.access().tabs().setCurrentWidget(&f.access().problem_tab());
            const ProblemFilter& shown = f.access().problem_filter();
            QTreeView& view = f.access().problem_view();
            // Ping critical, Gi0/1 warning, HTTP stale.
            QCOMPARE(shown.rowCount(), 3);
            const QList<int> widths = {view.columnWidth(0), view.columnWidth(4),
                                       view.columnWidth(5)};

            // The search ignores case, GI0 finding Gi0/1. The x typed afterwards is added to it,
            // and GI0x matches nothing.
            QTest::keyClicks(&f.access().problem_search(), u"GI0"_s);
            QCOMPARE(shown.rowCount(), 1);
            QCOMPARE(shown.index(0, 2).data().toString(), u"Gi0/1"_s);
            QVERIFY(!f.access().problem_empty_label().isVisible());
            QTest::keyClicks(&f.access().problem_search(), u"x"_s);
            QCOMPARE(shown.rowCount(), 0);
            QVERIFY(f.access().problem_empty_label().isVisible());
            QCOMPARE(f.access().problem_empty_label().text(), u"Inga träffar"_s);
            // A notice's rows show even when the search hides them.
            emit f.access().tray().notice_clicked({u"10:100:-"_s});
            QCOMPARE(f.access().problem_search().text(), QString());
            QCOMPARE(shown.rowCount(), 3);
            const QModelIndexList selected = view.selectionModel()->selectedRows(2);
            QCOMPARE(selected.size(), 1);
            QCOMPARE(selected.first().data().toString(), u"Ping"_s);
            f.access().tabs().setCurrentWidget(&f.access().problem_tab());
            QTest::keyClicks(&f.access().problem_search(), u"zz"_s);
            QTest::keyClick(&f.access().problem_search(), Qt::Key_Escape);
            QCOMPARE(f.access().problem_search().text(), QString());
            QCOMPARE(shown.rowCount(), 3);
            QVERIFY(!f.access().problem_empty_label().isVisible());

            QAction* critical = f.access().problem_status_choice(u"Kritiska"_s);
            QVERIFY(critical != nullptr && critical->isChecked());
            critical->setChecked(false);
            // Without the critical Ping, the warning Gi0/1 and the stale HTTP remain; in
            // descending order HTTP comes first.
            QCOMPARE(shown.rowCount(), 2);
            view.header()->setSortIndicator(2, Qt::DescendingOrder); // a click on "Check/port"
            QCOMPARE(shown.index(0, 2).data().toString(), u"HTTP"_s);

            // A poll with longer texts leaves the columns as they were fitted.
            KorvelClient reader(f.server.base_url(), f.server.issue_token("viewer"));
            f.server.edit_estate([](json& e) {
                e["ports"][0]["output_text"] = std::string(300, 'x');
                e["ports"][0]["acknowledged"] = true;
                e["ports"][0]["acknowledged_by_name"] = "en mycket lång användare";
            });
            f.access().on_tree(reader.tree_status());
            f.access().on_status(reader.status());
            QCOMPARE((QList<int>{view.columnWidth(0), view.columnWidth(4), view.columnWidth(5)}),
                     widths);
            // Sort order and status filter are written here, for the second window to read when it
            // is built.
            f.access().save_view();
        }
        Fixture next;
        QVERIFY(next.ready);
        QCOMPARE(next.access().problem_view().header()->sortIndicatorSection(), 2);
        QCOMPARE(next.access().problem_view().header()->sortIndicatorOrder(), Qt::DescendingOrder);
        QVERIFY(!next.access().problem_status_choice(u"Kritiska"_s)->isChecked());
        QVERIFY(next.access().problem_status_choice(u"Varningar"_s)->isChecked());
        QCOMPARE(get_problem_sort(), u"2,desc"_s);
        // The next tests of this process start from the list's own view again.
        next.access().problem_status_choice(u"Kritiska"_s)->setChecked(true);
        next.access().problem_view().header()->setSortIndicator(0, Qt::AscendingOrder);
        next.access().save_view();
    }

    // Problems that came while nobody looked are marked until the list has been seen for a
    // while in an active window; a list that is not shown keeps its marks.
    void new_problems_marked_until_seen()
    {
        Fixture f;
        QVERIFY(f.ready);
        f.access().stop_polling();
        KorvelClient reader(f.server.base_url(), f.server.issue_token("viewer"));
        json status = reader.status();
        f.access().on_status(status); // the window's own problems, as they were
        // Marks on the estate's own problems are removed after they have been handed over, so that
        // the TLS problem is the only one counted as new.
        f.access().problems().clear_new();
        status["problems"].push_back(tls_problem());
        f.window->activateWindow();
        // Activation comes asynchronously from the window system, and the time for having seen the
        // list runs only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        f.access().tabs().setCurrentWidget(&f.access().overview_tab());
        f.access().on_status(status);
        const QString title = f.access().tabs().tabText(1);
        QVERIFY2(title.endsWith(u", 1 nya)"_s), qPrintable(title));
        const int row = f.access().problem_row(u"20:301:-"_s);
        QCOMPARE(f.access().problem_filter().index(row, 0).data().toString(), u"Ny · CRITICAL"_s);
        QTest::qWait(ProblemPane::SEEN_MS + 500); // active, but the list is not shown
        QCOMPARE(f.access().tabs().tabText(1), title);

        f.access().tabs().setCurrentWidget(&f.access().problem_tab());
        // Half the time is not enough: the title must still be unchanged, which shows that merely
        // opening the tab does not clear the marks.
        QTest::qWait(ProblemPane::SEEN_MS / 2);
        QCOMPARE(f.access().tabs().tabText(1), title);
        QTRY_VERIFY_WITH_TIMEOUT(!f.access().tabs().tabText(1).contains(u"nya"_s),
                                 ProblemPane::SEEN_MS * 2);
        QCOMPARE(f.access().problem_filter().index(row, 0).data().toString(), u"CRITICAL"_s);
    }

    // A click on the notice of new alarms opens the problem list on those rows.
    void notice_click_selects_the_new_alarms()
    {
        Fixture f;
        QVERIFY(f.ready);
        f.window->hide();
        KorvelClient reader(f.server.base_url(), f.server.issue_token("viewer"));
        json status = reader.status();
        // The first status makes the present problems known, so that only the two added below are
        // new in the second.
        f.access().on_status(status);
        status["problems"].push_back(tls_problem());
        status["problems"].push_back(test::port_problem(10, 201, "core-sw-01", "Gi0/2", "warning"));
        f.access().on_status(status);
        f.access().on_poll_succeeded(); // the notice comes when the poll has ended
        // Emitting the tray icon's signal takes the place of a user's click on the notice.
        emit f.access().tray().messageClicked();
        QVERIFY(f.window->isVisible());
        QCOMPARE(f.access().tabs().currentWidget(), &f.access().problem_tab());
        QStringList keys;
        for (const QModelIndex& index :
             f.access().problem_view().selectionModel()->selectedRows()) {
            keys << index.data(ROLE_KEY).toString();
        }
        // The list has its own order, so the keys are sorted. They read host, check, port with a
        // dash for the part that is absent: 10:-:201 is a port and 20:301:- a check.
        keys.sort();
        QCOMPARE(keys, (QStringList{u"10:-:201"_s, u"20:301:-"_s}));
        // Only the problem array was extended, so the counts in the first line still say one
        // critical although two criticals are named below. Three alarms are named out of four, the
        // criticals first, and the ellipsis stands for the rest.
        QCOMPARE(f.access().tray().toolTip(),
                 u"Korvel – CRITICAL: 1 kritiska, 1 varningar, 1 ok\n"
                 u"4 ohanterade larm: core-sw-01 / Ping, web-01 / TLS, core-sw-01 / Gi0/1, …"_s);
    }
};

} // namespace korvel

QTEST_MAIN(korvel::TestOperatorView)
#include "tst_operator_view.moc"
