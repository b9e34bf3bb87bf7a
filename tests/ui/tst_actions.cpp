// The operator actions of the main window against the stand-in server over real HTTP: the
// context menu's entries, the requests each action sends, success, failure, cancel, and a
// poll that rebuilds the tree while a menu or prompt is open.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <QtTest>

#include "core/settings.h"
#include "core/version.h"
#include "support/dialog_answers.h"
#include "support/estate.h"
#include "support/faults.h"
#include "support/loop_watch.h"
#include "support/main_window_access.h"
#include "support/on_shown.h"
#include "support/poller_thread_access.h"
#include "support/qtest_json.h"
#include "support/sim_fixture.h"
#include "support/widgets.h"
#include "ui/alarm_view.h"
#include "ui/chart_dialog.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

using test::choose;
using test::entries_of;
using test::OnShown;

// entries_of writes a separator as this same text, so the expected lists below can hold one like
// any other entry.
const QString SEPARATOR = u"—"_s;

// The stand-in server with the small estate, and a main window logged in to it that has shown
// its first poll.
struct Fixture : test::SimFixture {
    // The server gets its version and estate before the window exists, because the window polls as
    // soon as it runs. A constructor cannot end the test, so a first poll that brings no rows
    // within ten seconds only leaves ready false; a test checks that before anything else.
    explicit Fixture(bool operate)
    {
        server.set_server_version(client_version().toStdString());
        server.edit_estate([](json& e) { e = test::switch_and_web_server(); });
        const std::string user = operate ? "operator" : "viewer";
        // The record tells the window what the user may do, and the token is issued for the same
        // name. Without operate the role list is empty, not a list with some lesser role.
        const json record = {{"username", user},
                             {"roles", operate ? json::array({"operator"}) : json::array()}};
        window = std::make_unique<MainWindow>(
            std::make_unique<KorvelClient>(server.base_url(), server.issue_token(user)), record,
            client_version());
        window->show();
        // qWaitFor runs the event loop while it waits, which the poller's answers need to reach
        // the window.
        ready = QTest::qWaitFor([this] { return access().model().rowCount() > 0; }, 10000);
    }

    MainWindowAccess access() const { return {*window}; }

    // Where a user right-clicks the row with this key (viewport coordinates), its ancestors
    // opened as a user would.
    QPoint point_of(const QString& key)
    {
        // Searches the source model depth first by key, then maps the hit to the proxy, whose rows
        // are the ones the tree view shows. The lambda calls itself, hence the named
        // std::function.
        const TreeModel& model = access().model();
        const std::function<QModelIndex(const QModelIndex&)> find =
            [&](const QModelIndex& parent) -> QModelIndex {
            for (int row = 0; row < model.rowCount(parent); ++row) {
                const QModelIndex index = model.index(row, 0, parent);
                if (index.data(ROLE_KEY).toString() == key) {
                    return index;
                }
                if (const QModelIndex below = find(index); below.isValid()) {
                    return below;
                }
            }
            return {};
        };
        // A key that no row has gives an invalid index here, and the caller gets (-1, -1), a point
        // outside the viewport.
        const QModelIndex view_index = access().proxy().mapFromSource(find({}));
        if (!view_index.isValid()) {
            return {-1, -1};
        }
        QTreeView& tree = access().tree();
        // scrollTo has to come first: it opens collapsed ancestors and brings the row into view.
        // visualRect is empty for a row inside a closed branch, and its centre would then be no
        // place to click.
        tree.scrollTo(view_index);
        return tree.visualRect(view_index).center();
    }

    // The entries of the menu for a right-click at `position`; empty when no menu opens.
    QStringList menu_at(const QPoint& position)
    {
        QStringList entries;
        QWidget* parent = nullptr;
        // The handler has to read the menu while it is open, since the menu is expected to be gone
        // when context_menu returns. Closing it without a choice lets that call return and
        // triggers no action.
        OnShown<QMenu> read([&](QMenu* menu) {
            entries = entries_of(*menu);
            parent = menu->parentWidget();
            menu->close();
        });
        const auto menus_before = window->findChildren<QMenu*>().size();
        access().context_menu(position);
        if (read.done()) {
            // Parented to the window, and gone once the request is over.
            if (parent != window.get() || window->findChildren<QMenu*>().size() != menus_before) {
                // A menu with the wrong parent, or one that outlives the call, is reported as an
                // entry that no expected list contains. The caller's comparison then fails and
                // prints the reason.
                return {u"(menu not parented to the window or not deleted)"_s};
            }
        }
        return entries;
    }

    // Right-clicks the row and picks the entry.
    bool run_entry(const QString& key, const QString& entry)
    {
        // Returns whether a menu opened, not whether the action succeeded. A watcher for a prompt
        // or box that the entry leads to must exist before this call, or nobody answers it.
        OnShown<QMenu> pick([&](QMenu* menu) { choose(menu, entry); });
        access().context_menu(point_of(key));
        return pick.done();
    }

    std::vector<sim::RecordedRequest> posts() const
    {
        // The poller's GET requests share the server's log with the actions, so they are filtered
        // out here. That lets a test demand an exact number of requests from an action.
        std::vector<sim::RecordedRequest> result;
        for (const sim::RecordedRequest& request : server.requests()) {
            if (request.method == "POST") {
                result.push_back(request);
            }
        }
        return result;
    }

    // Whether the server saw a status poll after the request to `path`.
    bool status_polled_after(const std::string& path) const
    {
        // One pass in the order of arrival; seen stays true from the first request to the path on.
        // With GET /api/status, POST recheck, GET /api/status the third one gives true; without it
        // the result is false, as the first poll came too early to count.
        bool seen = false;
        for (const sim::RecordedRequest& request : server.requests()) {
            seen = seen || request.path == path;
            if (seen && request.method == "GET" && request.path == "/api/status") {
                return true;
            }
        }
        return false;
    }

    QString status_message() const { return window->statusBar()->currentMessage(); }

    // Every check and port acknowledged, on the server and in the window.
    void acknowledge_all()
    {
        // Both sides are changed: the window at once through on_tree, so that "Avkvittera" is
        // offered without waiting for a poll, and the server so that a later poll does not bring
        // the old state back.
        server.edit_estate([](json& e) {
            for (const char* list : {"plugins", "ports"}) {
                for (json& record : e[list]) {
                    record["acknowledged"] = true;
                }
            }
        });
        access().on_tree(server.estate());
    }

    // Members are destroyed before the base class, so the window and its poller go while the
    // server in SimFixture still exists.
    std::unique_ptr<MainWindow> window;
    bool ready = false;
};

// How the test answers the prompt that an entry opens.
void answer_prompt(QInputDialog* prompt, const QString& typed)
{
    // The text must be in place before accept, which ends the prompt with whatever it holds then.
    prompt->setTextValue(typed);
    prompt->accept();
}

} // namespace

// A test function builds its own Fixture for every data row, so the request log, the window and
// its poller start fresh each time. Saved settings are shared by the whole program, which is why a
// test that changes the view puts it back.
class TestActions : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before any Fixture, so that the windows made later find the saved interval. When
    // saving fails, Qt Test runs none of the tests. 300 seconds is far longer than the waits
    // below, which end after ten at the latest.
    void initTestCase()
    {
        // No poll by the clock during a test: every poll after the first is one that a test
        // caused.
        QVERIFY(set_refresh_seconds(300));
    }

    // What the menu offers follows the row's state: its status word, whether it is
    // acknowledged and whether it is under do-not-disturb.
    void menu_entries_data()
    {
        // The values of a row are streamed in the order of these columns, and QFETCH finds them by
        // these names and types; a change here has to be made in all three places.
        QTest::addColumn<bool>("operate");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("acknowledged");
        QTest::addColumn<bool>("silenced");
        QTest::addColumn<QStringList>("entries");

        const QString ack = u"Kvittera…"_s;
        const QString unack = u"Avkvittera"_s;
        const QString dnd = u"Stör ej…"_s;
        const QString end = u"Avsluta Stör ej"_s;
        const QString recheck = u"Kör recheck"_s;
        const QString chart = u"Graf…"_s;
        // The four status words for which an unacknowledged check or port can be acknowledged.
        for (const char* word : {"warning", "critical", "unknown", "stale"}) {
            QTest::addRow("check %s", word)
                << true << u"p:10:100"_s << QString::fromUtf8(word) << false << false
                << QStringList{ack, dnd, recheck, SEPARATOR, chart};
        }
        // None of these offers "Kvittera…". The upper-case "CRITICAL" is among them because the
        // status word is matched with its case: only "critical" counts as a problem.
        for (const char* word : {"ok", "pending", "ignored", "none", "CRITICAL"}) {
            QTest::addRow("check %s", word)
                << true << u"p:10:100"_s << QString::fromUtf8(word) << false << false
                << QStringList{dnd, recheck, SEPARATOR, chart};
        }
        // An acknowledged row gets "Avkvittera" in place of "Kvittera…", never both.
        QTest::newRow("check critical, acknowledged")
            << true << u"p:10:100"_s << u"critical"_s << true << false
            << QStringList{unack, dnd, recheck, SEPARATOR, chart};
        QTest::newRow("check critical, silenced")
            << true << u"p:10:100"_s << u"critical"_s << false << true
            << QStringList{ack, dnd, end, recheck, SEPARATOR, chart};
        // Taking back an acknowledgement depends on the acknowledged flag alone, so the entry is
        // there even with status ok, where "Kvittera…" would not be.
        QTest::newRow("check ok, acknowledged and silenced")
            << true << u"p:10:100"_s << u"ok"_s << true << true
            << QStringList{unack, dnd, end, recheck, SEPARATOR, chart};
        // Ports have no recheck entry; otherwise they follow the same rules as checks.
        QTest::newRow("port critical") << true << u"sp:200"_s << u"critical"_s << false << false
                                       << QStringList{ack, dnd, SEPARATOR, chart};
        QTest::newRow("port ok, acknowledged") << true << u"sp:200"_s << u"ok"_s << true << false
                                               << QStringList{unack, dnd, SEPARATOR, chart};
        const QString host_recheck = u"Kör recheck (alla checkar)"_s;
        const QString host_dnd = u"Stör ej hela enheten…"_s;
        // A host row has neither acknowledgement nor chart, so its menu has no separator either.
        // The status is left empty because it plays no part for a host.
        QTest::newRow("host") << true << u"h:10"_s << QString() << false << false
                              << QStringList{host_recheck, host_dnd};
        QTest::newRow("host, silenced") << true << u"h:10"_s << QString() << false << true
                                        << QStringList{host_recheck, host_dnd, end};
        // An empty list stands for no menu at all: menu_at returns one when its watcher saw none
        // open.
        QTest::newRow("group") << true << u"g:1"_s << QString() << false << false << QStringList();
        QTest::newRow("empty space")
            << true << QString() << QString() << false << false << QStringList();

        // Acknowledged and silenced are both set, which would give an operator "Avkvittera" and
        // "Avsluta Stör ej". Without the right only the chart remains, and the separator goes with
        // the entries above it.
        QTest::newRow("no right, check")
            << false << u"p:10:100"_s << u"critical"_s << true << true << QStringList{chart};
        QTest::newRow("no right, port")
            << false << u"sp:200"_s << u"warning"_s << false << false << QStringList{chart};
        // A host has no chart entry, so without the right nothing is left to show and no menu
        // opens.
        QTest::newRow("no right, host")
            << false << u"h:10"_s << QString() << false << true << QStringList();
        QTest::newRow("no right, group")
            << false << u"g:1"_s << QString() << false << false << QStringList();
        QTest::newRow("no right, empty space")
            << false << QString() << QString() << false << false << QStringList();
    }

    void menu_entries()
    {
        QFETCH(bool, operate);
        QFETCH(QString, key);
        QFETCH(QString, status);
        QFETCH(bool, acknowledged);
        QFETCH(bool, silenced);
        QFETCH(QStringList, entries);

        Fixture f(operate);
        QVERIFY(f.ready);
        // Rows without a status of their own, such as hosts and empty space, still need a word for
        // the check and port in the estate; they get "critical".
        const std::string word = status.isEmpty() ? "critical" : status.toStdString();
        json payload = test::switch_and_web_server(word, word);
        // The check and the port get the same flags, so one payload serves whichever key the row
        // names. Do-not-disturb is set on the host below as well, for the host rows.
        for (json* record : {&payload["plugins"][0], &payload["ports"][0]}) {
            (*record)["acknowledged"] = acknowledged;
            (*record)["dnd"] = silenced;
        }
        payload["hosts"][0]["dnd"] = silenced;
        // The payload goes to the window only. The server keeps its own estate, which the next
        // poll would bring back; the long interval keeps that from happening here.
        f.access().on_tree(payload);
        QPoint position;
        if (key.isEmpty()) {
            const QRect area = f.access().tree().viewport()->rect();
            // Two pixels above the lower edge there is free space only while the small estate does
            // not fill the view. The check of indexAt catches the case where a row has come to lie
            // there.
            position = {area.center().x(), area.bottom() - 2};
            QVERIFY(!f.access().tree().indexAt(position).isValid());
        } else {
            position = f.point_of(key);
            // Makes sure that the point really hits the wanted row; otherwise the menu of a
            // neighbour could match by chance.
            QCOMPARE(f.access().key_at(f.access().tree().indexAt(position)), key);
        }
        QCOMPARE(f.menu_at(position), entries);
    }

    void actions_send_their_request_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("preset"); // the do-not-disturb length; "" for the prompt
        QTest::addColumn<QString>("typed");  // comment or reason
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");

        // The comment is trimmed at both ends before it is sent: "  byter kabel " becomes "byter
        // kabel".
        QTest::newRow("acknowledge with comment")
            << u"p:10:100"_s << u"Kvittera…"_s << QString() << u"  byter kabel "_s
            << u"/api/hosts/10/plugins/100/acknowledge"_s << u"{\"comment\":\"byter kabel\"}"_s
            << u"Kvittensen utförd"_s;
        // A comment of spaces only is trimmed to nothing, and the key is then left out instead of
        // being sent empty.
        QTest::newRow("acknowledge, blank comment")
            << u"p:10:100"_s << u"Kvittera…"_s << QString() << u"   "_s
            << u"/api/hosts/10/plugins/100/acknowledge"_s << u"{}"_s << u"Kvittensen utförd"_s;
        QTest::newRow("acknowledge port")
            << u"sp:200"_s << u"Kvittera…"_s << QString() << QString()
            << u"/api/switch-ports/200/acknowledge"_s << u"{}"_s << u"Kvittensen utförd"_s;
        // The requests that clear an acknowledgement, like the rechecks below, have an empty body.
        QTest::newRow("unacknowledge check")
            << u"p:10:100"_s << u"Avkvittera"_s << QString() << QString()
            << u"/api/hosts/10/plugins/100/acknowledge/clear"_s << QString()
            << u"Avkvitteringen utförd"_s;
        QTest::newRow("unacknowledge port")
            << u"sp:200"_s << u"Avkvittera"_s << QString() << QString()
            << u"/api/switch-ports/200/acknowledge/clear"_s << QString()
            << u"Avkvitteringen utförd"_s;
        // Until further notice means no minutes field, and a blank reason leaves out the reason
        // field too, so only the scope and the ids remain.
        QTest::newRow("dnd check until further notice, blank reason")
            << u"p:10:100"_s << u"Stör ej…"_s << u"Tills vidare"_s << u"  "_s << u"/api/dnd"_s
            << u"scope=plugin&host_id=10&plugin_id=100"_s << u"Stör ej utförd"_s;
        // 24 hours are sent as 24 * 60 = 1440 minutes. The body is form-encoded: a space becomes
        // "+", and "ä" becomes its two UTF-8 bytes, %C3%A4.
        QTest::newRow("dnd port 24 hours")
            << u"sp:200"_s << u"Stör ej…"_s << u"24 timmar"_s << u"byte av fläkt"_s << u"/api/dnd"_s
            << u"scope=port&port_id=200&minutes=1440&reason=byte+av+fl%C3%A4kt"_s
            << u"Stör ej utförd"_s;
        QTest::newRow("dnd host") << u"h:10"_s << u"Stör ej hela enheten…"_s << u"1 timme"_s
                                  << QString() << u"/api/dnd"_s
                                  << u"scope=host&host_id=10&minutes=60"_s << u"Stör ej utförd"_s;
        QTest::newRow("recheck check")
            << u"p:10:101"_s << u"Kör recheck"_s << QString() << QString()
            << u"/api/hosts/10/plugins/101/recheck"_s << QString() << u"Recheck utförd"_s;
        QTest::newRow("recheck host")
            << u"h:20"_s << u"Kör recheck (alla checkar)"_s << QString() << QString()
            << u"/api/hosts/20/recheck"_s << QString() << u"Recheck utförd"_s;
    }

    void actions_send_their_request()
    {
        QFETCH(QString, key);
        QFETCH(QString, entry);
        QFETCH(QString, preset);
        QFETCH(QString, typed);
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(QString, message);

        Fixture f(true);
        QVERIFY(f.ready);
        // The menu offers "Avkvittera" only on an acknowledged row, so the estate has to be
        // changed before the right-click.
        if (entry == u"Avkvittera"_s) {
            f.acknowledge_all();
        }
        const bool prompts = entry == u"Kvittera…"_s;
        // Both watchers are set up for every data row, not just the one that is expected, so that
        // the wrong dialog is noticed through done() and does not stay open waiting for an answer.
        OnShown<QInputDialog> prompt([&](QInputDialog* shown) { answer_prompt(shown, typed); });
        OnShown<DndDialog> dialog(
            [&](DndDialog* shown) { test::answer_dnd_dialog(*shown, preset, typed); });

        QVERIFY(f.run_entry(key, entry));
        // The request is sent off the GUI thread; only when no action is running is the server's
        // log complete enough to count.
        QTRY_VERIFY(!f.access().actions_running());
        QCOMPARE(prompt.done(), prompts);
        QCOMPARE(dialog.done(), !preset.isEmpty());

        const std::vector<sim::RecordedRequest> posts = f.posts();
        QCOMPARE(posts.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(posts[0].path), path);
        QVERIFY(!posts[0].has_query);
        // JSON is compared after parsing, so spacing and key order do not matter. Form bodies and
        // empty ones are compared as text, as an empty string is not valid JSON and json::parse
        // would throw.
        if (body.startsWith(u'{')) {
            QCOMPARE(json::parse(posts[0].body), json::parse(body.toStdString()));
        } else {
            QCOMPARE(QString::fromStdString(posts[0].body), body);
        }
        QCOMPARE(f.status_message(), message);
        // The poll follows the action's success a little later, so it is waited for. The clock
        // cannot cause it within this wait.
        QTRY_VERIFY(f.status_polled_after(path.toStdString()));
    }

    void failure_shows_a_box_and_does_not_refresh_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("entry");
        // The fault kind travels as a plain int through the test table and is cast back before
        // use.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");

        QTest::newRow("acknowledge, server error")
            << u"p:10:100"_s << u"Kvittera…"_s << int(sim::FaultKind::Status) << 500
            << u"/api/hosts/10/plugins/100/acknowledge"_s
            << u"Kvittensen misslyckades: Internt fel"_s;
        // A rejected login is reported like other failures of an action, with the text from the
        // server's answer.
        QTest::newRow("recheck host, login rejected")
            << u"h:10"_s << u"Kör recheck (alla checkar)"_s << int(sim::FaultKind::Status) << 401
            << u"/api/hosts/10/recheck"_s << u"Recheck misslyckades: Internt fel"_s;
        // The connection is closed without an answer, so the status 0 is not used. The expected
        // text stops after the colon because what follows depends on the network error; the test
        // compares only the beginning.
        QTest::newRow("unacknowledge, no answer")
            << u"sp:200"_s << u"Avkvittera"_s << int(sim::FaultKind::Close) << 0
            << u"/api/switch-ports/200/acknowledge/clear"_s
            << u"Avkvitteringen misslyckades: Kan inte nå servern: "_s;
    }

    void failure_shows_a_box_and_does_not_refresh()
    {
        QFETCH(QString, key);
        QFETCH(QString, entry);
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, path);
        QFETCH(QString, text);

        Fixture f(true);
        QVERIFY(f.ready);
        if (entry == u"Avkvittera"_s) {
            f.acknowledge_all();
        }
        // A stopped poller with its wake-up cleared: any refresh_now would leave it set.
        PollerThread& poller = f.access().poller();
        // The order matters: once wait has returned, the loop no longer runs and cannot touch the
        // event. Only then does clearing it give a state that later changes only when the window
        // asks for a poll.
        poller.stop();
        QVERIFY(poller.wait(10000));
        PollerThreadAccess{poller}.wakeup().clear();

        sim::Fault fault =
            test::answer_fault("POST", path.toStdString(), status, R"({"error": "Internt fel"})");
        // answer_fault prepares a status answer; the row's kind replaces that, which turns the
        // third row into a closed connection.
        fault.kind = static_cast<sim::FaultKind>(kind);
        f.server.add_fault(fault);
        QString title;
        QString shown;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        OnShown<QInputDialog> prompt(
            [](QInputDialog* dialog) { answer_prompt(dialog, QString()); });
        // The texts are copied while the box is open, as it may be gone by the time they are
        // compared. Accepting it lets the window go on.
        OnShown<QMessageBox> box([&](QMessageBox* message) {
            title = message->windowTitle();
            shown = message->text();
            icon = message->icon();
            message->accept();
        });
        QVERIFY(f.run_entry(key, entry));

        QTRY_VERIFY(box.done());
        QCOMPARE(title, u"Korvel"_s);
        QCOMPARE(icon, QMessageBox::Warning);
        QVERIFY2(shown.startsWith(text), qPrintable(shown));
        // Neither a success text nor one about a running action is left in the status bar.
        QCOMPARE(f.status_message(), QString());
        QVERIFY(!PollerThreadAccess{poller}.wakeup().is_set());
    }

    // An action waits on a slow server off the GUI thread: the tree shows it is busy, the same
    // action on the same row is not sent twice, and the window keeps answering meanwhile.
    void a_slow_action_leaves_the_window_responsive()
    {
        Fixture f(true);
        QVERIFY(f.ready);
        const std::string path = "/api/hosts/10/plugins/100/recheck";
        // The delay of 1500 ms is far above the 100 ms allowed for the event loop below, so a call
        // made on the GUI thread would show up clearly in longest_ms.
        f.server.add_fault(test::delay_fault("POST", path, 1500));
        const test::LoopWatch watch;
        QVERIFY(f.run_entry(u"p:10:100"_s, u"Kör recheck"_s));
        QCOMPARE(f.access().tree().viewport()->cursor().shape(), Qt::BusyCursor);
        // The second attempt must come while the first request is being held by the server, so its
        // arrival is awaited first.
        QTRY_COMPARE(f.server.requests_to(path).size(), std::size_t(1));
        // The menu still opens and has the entry, so run_entry returns true; what is held back is
        // the request.
        QVERIFY(f.run_entry(u"p:10:100"_s, u"Kör recheck"_s));

        // The user goes on elsewhere: the search field takes typing at once.
        QTest::keyClicks(&f.access().search(), u"web"_s);
        QCOMPARE(f.access().search().text(), u"web"_s);
        QVERIFY2(watch.longest_ms() < 100, qPrintable(QString::number(watch.longest_ms())));

        QTRY_COMPARE_WITH_TIMEOUT(f.status_message(), u"Recheck utförd"_s, 10000);
        QVERIFY2(watch.longest_ms() < 100, qPrintable(QString::number(watch.longest_ms())));
        // Counted again after the end, so that a duplicate kept waiting behind the first call
        // would be found as well.
        QCOMPARE(f.server.requests_to(path).size(), std::size_t(1));
        QVERIFY(f.access().tree().viewport()->cursor().shape() != Qt::BusyCursor);
    }

    // From the problem list too: its rows show the busy cursor, and the status bar says what
    // waits while a slow server keeps it.
    void a_slow_action_from_the_problem_list_shows_it_is_busy()
    {
        Fixture f(true);
        QVERIFY(f.ready);
        const std::string path = "/api/hosts/10/plugins/100/recheck";
        f.server.add_fault(test::delay_fault("POST", path, 1500));
        QTreeView& list = f.access().problem_view();
        // The fixture waits only for the overview's rows. The problem list is filled from the
        // status answer, so its row has to be awaited separately; row_of is negative until then.
        QTRY_VERIFY(f.access().problems().row_of(u"10:100:-"_s) >= 0);
        // The tab is brought to the front first, so that the list is laid out when visualRect is
        // asked for the row's place.
        f.access().tabs().setCurrentWidget(&f.access().problem_tab());
        const QModelIndex row =
            f.access().problems().index(f.access().problems().row_of(u"10:100:-"_s), 0);
        OnShown<QMenu> pick([&](QMenu* menu) { choose(menu, u"Kör recheck"_s); });
        f.access().problem_menu(list.visualRect(row).center());
        QVERIFY(pick.done());
        QCOMPARE(list.viewport()->cursor().shape(), Qt::BusyCursor);
        QCOMPARE(f.status_message(), u"Recheck pågår…"_s);
        QTRY_COMPARE_WITH_TIMEOUT(f.status_message(), u"Recheck utförd"_s, 10000);
        QVERIFY(list.viewport()->cursor().shape() != Qt::BusyCursor);
        // The next window opens on the overview again.
        f.access().tabs().setCurrentWidget(&f.access().overview_tab());
        f.access().save_view();
    }

    // The alarm log's page shows the action's effect without "Uppdatera"; a log never shown
    // is not fetched for it.
    void an_action_fetches_the_shown_alarm_log_again()
    {
        Fixture f(true);
        QVERIFY(f.ready);
        QVERIFY(f.run_entry(u"p:10:100"_s, u"Kör recheck"_s));
        QTRY_COMPARE_WITH_TIMEOUT(f.status_message(), u"Recheck utförd"_s, 10000);
        // The poll is awaited before looking for alarm log requests, so that the refresh after the
        // action has had its chance to send one.
        QTRY_VERIFY(f.status_polled_after("/api/hosts/10/plugins/100/recheck"));
        QVERIFY(f.server.requests_to("/api/alarmlog").empty());

        // Stands in for a user opening the log. From here on the same action has to cause a second
        // request, while before it caused none.
        f.access().alarm_view().reload();
        QTRY_COMPARE(f.server.requests_to("/api/alarmlog").size(), std::size_t(1));
        QVERIFY(f.run_entry(u"p:10:100"_s, u"Kör recheck"_s));
        QTRY_COMPARE_WITH_TIMEOUT(f.server.requests_to("/api/alarmlog").size(), std::size_t(2),
                                  10000);
    }

    void cancel_sends_nothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("entry");
        QTest::newRow("comment prompt") << u"p:10:100"_s << u"Kvittera…"_s;
        QTest::newRow("dnd dialog") << u"sp:200"_s << u"Stör ej…"_s;
        QTest::newRow("host dnd dialog") << u"h:10"_s << u"Stör ej hela enheten…"_s;
    }

    void cancel_sends_nothing()
    {
        QFETCH(QString, key);
        QFETCH(QString, entry);
        Fixture f(true);
        QVERIFY(f.ready);
        // The comment prompt and the do-not-disturb dialog are both QDialogs, so one watcher
        // rejects either. The second watcher is there for a message box, which a cancelled action
        // must not show.
        OnShown<QDialog> cancel([](QDialog* dialog) { dialog->reject(); });
        OnShown<QMessageBox> box([](QMessageBox* message) { message->accept(); });
        QVERIFY(f.run_entry(key, entry));
        QVERIFY(cancel.done());
        QVERIFY(!box.done());
        QVERIFY(f.posts().empty());
        QCOMPARE(f.status_message(), QString());
    }

    void chart_entry_opens_the_chart()
    {
        // Built without the operator role: looking at a chart needs no right to act.
        Fixture f(false);
        QVERIFY(f.ready);
        QVERIFY(f.run_entry(u"sp:200"_s, u"Graf…"_s));
        const QList<ChartDialog*> charts = f.window->findChildren<ChartDialog*>();
        QCOMPARE(charts.size(), 1);
        QVERIFY(charts.first()->isVisible());
        QCOMPARE(charts.first()->windowTitle(), u"Graf – core-sw-01 / Gi0/1"_s);
        // The chart asks for its values after it has opened, so the request is awaited. The path
        // holds the port's host, 10, though the key sp:200 names only the port.
        QTRY_VERIFY(!f.server.requests_to("/api/hosts/10/switch-ports/200/metrics").empty());
        charts.first()->close();
    }

    // A poll rebuilds the whole model while the menu and then the comment prompt are open:
    // the action still acts on the row that was clicked.
    void rebuild_while_menu_and_prompt_are_open()
    {
        Fixture f(true);
        QVERIFY(f.ready);
        const QPoint clicked = f.point_of(u"p:10:100"_s);

        // Host 10's checks in the other order: another check now sits where "Ping" was.
        json reordered = f.server.estate();
        // After the swap, check 101 is first and check 100 second, so index 1 in the next lines is
        // still the clicked check under a new name.
        std::swap(reordered["plugins"][0], reordered["plugins"][1]);
        json renamed = reordered;
        renamed["plugins"][1]["name"] = "Ping (ny)";

        QString key_after_menu_rebuild;
        QString prompt_label;
        OnShown<QMenu> pick([&](QMenu* menu) {
            // Rebuilds the tree with the menu open, then looks up the same point: it now belongs
            // to p:10:101. An action that asked the view again for the row would go to the wrong
            // check.
            f.access().on_tree(reordered);
            key_after_menu_rebuild = f.access().key_at(f.access().tree().indexAt(clicked));
            choose(menu, u"Kvittera…"_s);
        });
        OnShown<QInputDialog> prompt([&](QInputDialog* shown) {
            prompt_label = shown->labelText();
            // The second rebuild comes between opening the prompt and accepting it, so the request
            // must rely on the ids taken at the click. The label was read before, hence the old
            // name in it.
            f.access().on_tree(renamed);
            answer_prompt(shown, u"efter ombyggnad"_s);
        });
        // run_entry is not used, as it would answer the menu with a watcher of its own, without
        // the rebuild.
        f.access().context_menu(clicked);

        QVERIFY(pick.done());
        QVERIFY(prompt.done());
        QCOMPARE(key_after_menu_rebuild, u"p:10:101"_s);
        QCOMPARE(prompt_label, u"Kvittera core-sw-01 / Ping.\nKommentar (valfri):"_s);
        QTRY_VERIFY(!f.access().actions_running());
        const std::vector<sim::RecordedRequest> posts = f.posts();
        QCOMPARE(posts.size(), std::size_t(1));
        QCOMPARE(posts[0].path, std::string("/api/hosts/10/plugins/100/acknowledge"));
        QCOMPARE(json::parse(posts[0].body), json({{"comment", "efter ombyggnad"}}));
        QCOMPARE(f.status_message(), u"Kvittensen utförd"_s);
    }
};

} // namespace korvel

// Creates the QApplication and runs the private slots. The class is defined in a .cpp file, so its
// moc output has to be included after it.
QTEST_MAIN(korvel::TestActions)
#include "tst_actions.moc"
