/*
 * Runs a real main window, its poller and a local HTTP server together and checks what the user
 * would see. The init slot gives each test a new server and window, and counts the trees that the
 * poller delivers. Tests change the data on the server, call refreshed() to press the button and
 * wait for that count to rise, then find their rows again by key. Some tests skip the network and
 * hand payloads straight to the window through MainWindowAccess. What the window keeps between
 * runs lives in the settings file, so init clears the view there, and the restart tests replace
 * the window to read it back.
 */
#include <sys/stat.h>
// The main window under the offscreen platform against the stand-in server over real HTTP.

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QtTest>

#include "core/settings.h"
#include "core/version.h"
#include "support/alarm_view_access.h"
#include "support/dialog_answers.h"
#include "support/estate.h"
#include "support/faults.h"
#include "support/main_window_access.h"
#include "support/on_shown.h"
#include "support/saved_files.h"
#include "support/sim_fixture.h"
#include "support/widgets.h"
#include "ui/chart_dialog.h"
#include "ui/dialogs.h"
#include "ui/empty_notice.h"
#include "ui/event_sound.h"
#include "ui/main_window.h"
#include "ui/status_bar.h"
#include "ui/tray.h"
#include "ui/version_notice.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

using Access = MainWindowAccess;
using test::button_with_text;

// The first-column items of the model, depth first, parents before children.
// Every row's first cell below `parent`, depth first.
void for_each_item(const QAbstractItemModel& model, const QModelIndex& parent,
                   const std::function<void(const QModelIndex&)>& visit)
{
    // The visitor must not change the model: the recursion holds indexes of the rows above, and a
    // change in the rows would leave them stale.
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex item = model.index(row, 0, parent);
        visit(item);
        // Runs after the visit, so a group comes before its hosts and a host before its checks.
        // The item passed down is in column 0, which is where the rows below it hang; an index
        // from another column would by Qt's convention have none.
        for_each_item(model, item, visit);
    }
}

// A key names a row across rebuilds, where a QModelIndex does not. Hosts have keys such as "h:990"
// and checks such as "p:990:1". It works on indexes of the model and of the proxy alike.
QString key_of(const QModelIndex& item)
{
    return item.data(ROLE_KEY).toString();
}

Target target_of(const QModelIndex& item)
{
    // Returns a copy, so the ids stay usable after the row has gone. If the role held no Target,
    // value() would give a default-made one, whose ids a test must not dereference.
    return item.data(ROLE_TARGET).value<Target>();
}

QString kind_of(const QModelIndex& item)
{
    // Gives the kind as text, so that first_row() can be asked for a "host" and host_with_checks()
    // can look for a "plugin".
    return kind_text(target_of(item).kind);
}

QModelIndex first_child(const QModelIndex& item)
{
    // The item must be valid, since an invalid index has no model to ask. Check the row count
    // first where a row may be empty, as host_with_checks() does.
    return item.model()->index(0, 0, item);
}

// The keys of the rows that the view shows expanded.
std::set<QString> expanded_in_view(const Access& access)
{
    // Walks the proxy, because the tree view knows only the proxy's indexes: isExpanded() asked
    // with an index of the source model would not find the row.
    std::set<QString> keys;
    const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < access.proxy().rowCount(parent); ++row) {
            const QModelIndex index = access.proxy().index(row, 0, parent);
            if (access.tree().isExpanded(index)) {
                keys.insert(index.data(ROLE_KEY).toString());
            }
            // Goes down whether or not the row is open. A host that is expanded inside a closed
            // group therefore counts too, although it cannot be seen; the search test relies on
            // this when it closes the group and still expects the host's key.
            walk(index);
        }
    };
    walk({});
    return keys;
}

sim::Fault status_on(const std::string& path, int status, const std::string& error)
{
    // The body is an object with one "error" member. For a status of 500 the window shows that
    // text after "Fel: "; for 401 it shows its own text about the login instead, as the two tests
    // that use this check.
    return test::answer_fault("", path, status, json{{"error", error}}.dump());
}

json viewer()
{
    // The outer braces become a JSON object because their one element is a pair that begins with a
    // string. The inner array is spelled out, since roles given as anything but an array grant
    // nothing; see operate_right_data().
    return json{{"roles", json::array({"viewer"})}};
}

} // namespace

// Qt Test runs init() before and cleanup() after each test slot, and again for each row of a slot
// that has a _data twin. No test can therefore lean on the window or server of the one before;
// what does carry over is the settings file and the application's font.
class TestMainWindow : public QObject {
    Q_OBJECT

private:
    // Declared before the window, as members are destroyed in reverse order: the server is still
    // there when the window goes, also when cleanup() has not emptied them.
    std::unique_ptr<test::SimFixture> sim_;
    std::unique_ptr<MainWindow> window_;
    // Counts the tree_ready signals of the window that init() made. It is raised on the test's own
    // thread through a queued call, so it needs no lock, but it moves only while events are
    // processed. Compare it with a value read earlier, not with a fixed number.
    int trees_seen_ = 0;

    // Made anew on each call, so it follows window_ when a test replaces the window. An Access
    // kept from before would refer to the destroyed one. window_ must not be null here.
    Access access() { return Access{*window_}; }

    std::unique_ptr<MainWindow> make_window(const json& user, const QString& server_version = {})
    {
        // The client gets the admin token whatever `user` says. The roles in `user` thus decide
        // what the window lets the user do, while the server sees an admin in every case. The
        // client is handed over to the window.
        return std::make_unique<MainWindow>(
            std::make_unique<KorvelClient>(sim_->base_url(), sim_->token("admin")), user,
            server_version);
    }

    // Clicks "Uppdatera nu" and waits until the window has shown the tree that it brought.
    [[nodiscard]] bool refreshed()
    {
        // Read before the click, so that a tree that arrives at once still counts. The result is
        // false if no tree comes within ten seconds, as after a failed poll, which is why the
        // callers wrap it in QVERIFY.
        const int before = trees_seen_;
        button_with_text(*window_, u"Uppdatera nu"_s)->click();
        return QTest::qWaitFor([&] { return trees_seen_ > before; }, 10000);
    }

    // The model's row with the key; invalid when none has it.
    QModelIndex item(const QString& key)
    {
        // The walk has no early end, so the validity test is what keeps the first match. The index
        // is good only until the next rebuild: keep the key and call this again after refreshed().
        QModelIndex found;
        for_each_item(access().model(), {}, [&](const QModelIndex& candidate) {
            if (!found.isValid() && key_of(candidate) == key) {
                found = candidate;
            }
        });
        return found;
    }

    // A row that the search hides has no place in the proxy and maps to an invalid index. The
    // search tests use that: a valid result means that the row is shown.
    QModelIndex view_index(const QString& key) { return access().proxy().mapFromSource(item(key)); }

    // The first row of `kind` that satisfies `wanted`.
    QModelIndex first_row(const QString& kind,
                          const std::function<bool(const QModelIndex&)>& wanted = {})
    {
        QModelIndex found;
        for_each_item(access().model(), {}, [&](const QModelIndex& candidate) {
            // The order matters: `wanted` is asked only about rows of the right kind, so it may
            // rely on the ids of that kind. The test for an empty function comes before the call,
            // because calling an empty std::function throws.
            if (!found.isValid() && kind_of(candidate) == kind && (!wanted || wanted(candidate))) {
                found = candidate;
            }
        });
        return found;
    }

    QModelIndex host_with_checks(const std::function<bool(const QModelIndex&)>& wanted = {})
    {
        // The row count is tested before first_child(), which needs a row to return, and the
        // caller's condition comes last. A test can therefore take the first child of the result
        // as a check and use both its host id and its plugin id.
        return first_row(u"host"_s, [&](const QModelIndex& host) {
            return access().model().rowCount(host) > 0 && kind_of(first_child(host)) == u"plugin"_s
                   && (!wanted || wanted(host));
        });
    }

    void edit_host(std::int64_t host_id, const std::function<void(json&)>& edit)
    {
        // The callback gets a reference to the record inside the server's data, so what it assigns
        // is what the next poll reads. The window still shows the old values until refreshed() has
        // returned.
        sim_->server.edit_estate(
            [&](json& estate) { edit(test::record(estate["hosts"], "id", host_id)); });
    }

    // The widest text of a column over every row, in the tree's font.
    int widest_text(int column)
    {
        // Measures the source model rather than the proxy, so rows under closed parents and rows
        // hidden by a search count as well. For column 0 this is the bare text; widest_name() adds
        // the indentation.
        const QFontMetrics metrics(access().tree().font());
        int widest = 0;
        for_each_item(access().model(), {}, [&](const QModelIndex& first) {
            const QString text = first.siblingAtColumn(column).data().toString();
            widest = std::max(widest, metrics.horizontalAdvance(text));
        });
        return widest;
    }

    // The widest name with its indentation, over every row.
    int widest_name()
    {
        const QFontMetrics metrics(access().tree().font());
        const int indentation = access().tree().indentation();
        int widest = 0;
        for_each_item(access().model(), {}, [&](const QModelIndex& first) {
            int depth = 0;
            // Counts the parents: 0 for a group, 1 for a host, 2 for a check. With an indentation
            // of 20, a check whose name is 60 wide needs 100, more than a host whose name is 75
            // wide, which needs 95. The longest text alone would give the wrong row.
            for (QModelIndex parent = first.parent(); parent.isValid(); parent = parent.parent()) {
                ++depth;
            }
            widest = std::max(widest, depth * indentation
                                          + metrics.horizontalAdvance(first.data().toString()));
        });
        return widest;
    }

    // Hosts, addresses, checks and times that differ in their digits.
    static json numbered_tree()
    {
        test::Estate estate;
        estate.group(1, "Lager", "ok");
        for (int h = 1; h <= 12; ++h) {
            estate.host(h, 1, "srv-" + std::to_string(h * 7),
                        "10.0." + std::to_string(h) + "." + std::to_string(h * 13),
                        h % 3 == 0 ? "critical" : "ok");
            for (int p = 1; p <= 4; ++p) {
                // The text has 19 characters and a final null, well within 32. Each product stays
                // within two digits: host 12 with check 4 gives "2024-05-12 20:48:44", from 4 * 5,
                // 12 * 4 and 4 * 11.
                char time[32];
                std::snprintf(time, sizeof time, "2024-05-%02d %02d:%02d:%02d", h, p * 5, h * 4,
                              p * 11 % 60);
                estate.check(h, p, "disk " + std::to_string(p * 3), p == 1 ? "critical" : "ok",
                             {{"last_success_at", time}});
            }
        }
        return estate.answer();
    }

    // Finds the tab widget anew each time, so it also works after start_again(). The result is
    // dereferenced unchecked: a window without tabs would crash the test here.
    QTabWidget& tabs() { return *window_->findChild<QTabWidget*>(); }

    void start_again()
    {
        // The old window is destroyed before the next one is built, so the two never run side by
        // side and the new one reads settings that the old one has finished with. The new window's
        // trees are not counted in trees_seen_, as only init() makes that connection: refreshed()
        // would time out after this call.
        window_.reset();
        window_ = make_window(viewer());
        QTRY_VERIFY_WITH_TIMEOUT(access().model().rowCount() > 0, 10000);
    }

private slots:
    void init()
    {
        // Each test starts from the default view, whatever the previous window kept.
        QSettings(QSettings::IniFormat, QSettings::UserScope, ORG, APP).remove(u"overview"_s);
        // Removing a group name removes the keys below it, here "window/geometry" and
        // "window/tab". The temporary QSettings writes its change when it is destroyed at the end
        // of the statement, before the window is built.
        QSettings(QSettings::IniFormat, QSettings::UserScope, ORG, APP).remove(u"window"_s);
        QVERIFY(set_refresh_seconds(1000)); // no poll by the clock: every rebuild is one the test
                                            // asked for
        sim_ = std::make_unique<test::SimFixture>();
        window_ = make_window(json{{"roles", json::array({"operator"})}});
        // The poller signals from its own thread. With `this` as context and a queued connection
        // the counter is raised on the test's thread. Queued calls run in the order of their
        // connections, so a queued handler that the window connected in its constructor has run
        // before the count rises.
        QObject::connect(
            &access().poller(), &PollerThread::tree_ready, this, [this] { ++trees_seen_; },
            Qt::QueuedConnection);
        // The first cycle may have ended before this connection: wait for its tree, let a
        // count of it that is still queued arrive, and count from here on.
        QTRY_VERIFY_WITH_TIMEOUT(access().model().rowCount() > 0, 10000);
        QCoreApplication::sendPostedEvents();
        // Set to zero only after the queued calls have been delivered. In the other order, a late
        // count of the first tree could make the first refreshed() return before its own tree had
        // come.
        trees_seen_ = 0;
    }

    void cleanup()
    {
        // The window goes first, so that the server is still there while the window and its client
        // shut down.
        window_.reset();
        sim_.reset();
    }

    void layout_and_texts()
    {
        MainWindow& window = *window_;
        QCOMPARE(window.windowTitle(), u"Korvel – "_s + QString::fromStdString(sim_->base_url()));
        // The size of a window with no stored geometry, which holds because init() removed it. The
        // limit for the name column further down is reckoned from the same 1150.
        QCOMPARE(window.size(), QSize(1150, 720));
        const QList<QToolBar*> toolbars = window.findChildren<QToolBar*>();
        QCOMPARE(toolbars.size(), 1);
        QVERIFY(!toolbars.front()->isMovable());
        QCOMPARE(access().search().placeholderText(), u"Sök enhet, grupp eller check…"_s);
        QVERIFY(access().search().isClearButtonEnabled());
        QVERIFY(button_with_text(window, u"Uppdatera nu"_s));
        QVERIFY(button_with_text(window, u"Inställningar…"_s));

        // The tabs fill the window below the contact bar, which shows only out of contact.
        auto* tabs =
            window.centralWidget()->findChild<QTabWidget*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(tabs);
        QVERIFY(!access().contact_bar().isVisible());
        QVERIFY(access().login_bar().isHidden());
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(0), u"Översikt"_s);
        // Only the start is compared, as the number in the brackets depends on the server's data.
        QVERIFY2(tabs->tabText(1).startsWith(u"Problem ("_s), qPrintable(tabs->tabText(1)));
        QCOMPARE(tabs->tabText(2), u"Larmlogg"_s);
        QCOMPARE(tabs->currentWidget(), &access().overview_tab());
        QVERIFY(access().tray().isVisible());

        // The first tree: "Namn" as wide as its longest name within bounds, the output
        // column stretching.
        QHeaderView* header = access().tree().header();
        // The name column is held between 160 and 1150 * 0.4 = 460. The check after it, that the
        // column is wider than its widest text, can hold only while no name needs more than the
        // upper limit.
        QVERIFY2(header->sectionSize(0) >= 160 && header->sectionSize(0) <= 1150 * 0.4,
                 qPrintable(QString::number(header->sectionSize(0))));
        QVERIFY(header->sectionSize(0) > widest_text(0));
        QVERIFY(header->sectionSize(1) > widest_text(1));
        QVERIFY(header->sectionSize(3) > widest_text(3));
        QCOMPARE(header->sectionResizeMode(2), QHeaderView::Stretch);
        QCOMPARE(header->sectionResizeMode(4), QHeaderView::ResizeToContents);
        QVERIFY(!header->stretchLastSection());
    }

    void search_field_belongs_to_the_overview()
    {
        QVERIFY(access().overview_tab().isAncestorOf(&access().search()));
        // isVisibleTo() asks whether the field would show if the tabs did. The window is never
        // shown in this test, so isVisible() would be false on each tab and tell nothing.
        QVERIFY(access().search().isVisibleTo(&tabs()));
        tabs().setCurrentIndex(1);
        QVERIFY(!access().search().isVisibleTo(&tabs()));
        tabs().setCurrentIndex(0);
        QVERIFY(access().search().isVisibleTo(&tabs()));
    }

    void columns_follow_a_font_change_unless_sized_by_hand()
    {
        QHeaderView* header = access().tree().header();
        const int name_before = header->sectionSize(0);
        header->resizeSection(1, 300); // as the user's drag does
        const QFont before = QApplication::font();
        QFont larger = before;
        larger.setPointSize(before.pointSize() * 2);
        QApplication::setFont(larger);
        // Twice the font size may ask for more than the limit of 460, so the column has either
        // grown or stands at the limit; the 1 allows for rounding. The check is retried because
        // the new font reaches the tree through events.
        QTRY_VERIFY(header->sectionSize(0) > name_before
                    || header->sectionSize(0) >= 1150 * 0.4 - 1);
        QTRY_VERIFY(header->sectionSize(3) > widest_text(3));
        QCOMPARE(header->sectionSize(1), 300);
        // The font belongs to the application, not to the window, so it would follow into the next
        // tests. Going back also shows that the fit works both ways: the name column returns to
        // its exact old width, and the one sized by hand stays at 300.
        QApplication::setFont(before);
        QTRY_COMPARE(header->sectionSize(0), name_before);
        QCOMPARE(header->sectionSize(1), 300);
    }

    // Widths restored from the last run stand at the start, but they are not the user's in
    // this window: a change of font fits them again. Also a column left at the narrowest
    // width the header allows, which the header itself widens first when the font grows.
    void restored_widths_follow_a_font_change()
    {
        QHeaderView* header = access().tree().header();
        const int narrowest = header->minimumSectionSize();
        header->resizeSection(3, narrowest);
        // Quitting stores the header's widths, which the window made by start_again() reads back.
        window_->quit_app();
        start_again();
        // The earlier pointer died with the old window, so the header has to be fetched again
        // before it is used.
        header = access().tree().header();
        QCOMPARE(header->sectionSize(3), narrowest);
        const QFont before = QApplication::font();
        QFont larger = before;
        larger.setPointSize(before.pointSize() + 2);
        QApplication::setFont(larger);
        QTRY_VERIFY(header->sectionSize(3) > widest_text(3));
        QApplication::setFont(before);
    }

    // Fitted to the widest text of every row, rows under closed parents too, however many
    // texts look alike: the room beside the widest text is the same whatever the tree.
    void columns_fit_every_row()
    {
        QTreeView& tree = access().tree();
        QHeaderView* header = tree.header();
        struct Case {
            const char* name;
            std::function<void(json&)> edit;
        };
        // Each case changes one text in a fresh numbered_tree(), so the widest row moves about the
        // tree. A fit that skipped a row would pass some of the cases and fail others, and the
        // name tells which.
        const std::vector<Case> cases{
            {"times and names that differ only in their digits", [](json&) {}},
            {"a letter among the digits of one time",
             [](json& payload) {
                 // As many characters as the other times, 19, but wider, as a W takes more room
                 // than a digit in these fonts. A fit that picked the longest text by its length
                 // would miss it.
                 payload["plugins"][17]["last_success_at"] = "2024-05-03 1W:00:00";
             }},
            {"one longer time",
             [](json& payload) {
                 // Four characters longer than the rest, so here the length does tell. If the fit
                 // missed this row, the room left in column 3 would shrink by the width of ".125".
                 payload["plugins"][30]["last_success_at"] = "2024-05-03 10:00:00.125";
             }},
            {"the widest name on a check",
             [](json& payload) { payload["plugins"][9]["name"] = "disk WWWWWWWW"; }},
            {"a letter among the digits of one host",
             [](json& payload) { payload["hosts"][5]["address"] = "10.0.W.65"; }},
            {"a host with a longer number",
             [](json& payload) { payload["hosts"][2]["name"] = "srv-21000000"; }},
        };
        const std::vector<QString> families{u"DejaVu Sans"_s, u"DejaVu Serif"_s, u"Nimbus Sans"_s};
        // Filled by the first case in the first font. The other 17 of the 3 * 6 combinations are
        // compared with it, which tests that the margin is constant without naming its size.
        std::optional<std::array<int, 3>> reference;
        for (const QString& family : families) {
            for (const Case& c : cases) {
                json tree_payload = numbered_tree();
                c.edit(tree_payload);
                // Hands the payload to the window directly. No poll is involved, so the server's
                // own estate does not replace it between the steps.
                access().on_tree(tree_payload);
                tree.setFont(QFont(family, 10));
                access().fit_columns();
                // Within the bounds, so that the widths follow the texts alone.
                QVERIFY(header->sectionSize(0) > 160 && header->sectionSize(0) < 1150 * 0.4);
                QVERIFY(header->sectionSize(3) < 400);
                // The room left over is the column's width less the widest text in it. If a column
                // is fitted to its true widest row, only the fixed margin remains, whatever the
                // texts and the font.
                const std::array<int, 3> beside{header->sectionSize(0) - widest_name(),
                                                header->sectionSize(1) - widest_text(1),
                                                header->sectionSize(3) - widest_text(3)};
                if (!reference) {
                    reference = beside;
                }
                QVERIFY2(beside == *reference,
                         qPrintable(family + u": "_s + QString::fromLatin1(c.name)));
            }
        }
        // Equal margins alone would not do: all of them could be equal and negative, with the
        // texts cut. The reference is set by now, since neither list is empty.
        QVERIFY((*reference)[0] > 0 && (*reference)[1] > 0 && (*reference)[2] > 0);
    }

    // "Expand all" (the view's "*" on each top row) opens every row, leaves too: only rows
    // with rows below them are remembered, and a view that did not change is not written
    // again.
    void expand_all_remembers_only_rows_with_children()
    {
        QTreeView& tree = access().tree();
        std::set<QString> parents;
        const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int row = 0; row < access().proxy().rowCount(parent); ++row) {
                const QModelIndex index = access().proxy().index(row, 0, parent);
                // Gathers the expected keys from the proxy itself, so the test holds for whatever
                // tree the server sends.
                if (access().proxy().hasChildren(index)) {
                    parents.insert(index.data(ROLE_KEY).toString());
                }
                walk(index);
            }
        };
        walk({});
        QSignalSpy opened(&tree, &QTreeView::expanded);
        for (int row = 0; row < access().proxy().rowCount(); ++row) {
            tree.expandRecursively(access().proxy().index(row, 0));
        }
        // Makes sure that the test means something: more rows were opened than have children, so
        // leaves were among them and saving had something to leave out.
        QVERIFY(opened.size() > int(parents.size())); // the view opens leaves too
        access().save_view();
        const QStringList saved = get_overview_expanded();
        // Compared as sets, since the order in which the keys are stored does not matter.
        QCOMPARE(std::set<QString>(saved.begin(), saved.end()), parents);

        struct stat before {};
        QVERIFY(::stat(QFile::encodeName(test::settings_path()).constData(), &before) == 0);
        access().save_view();
        struct stat after {};
        QVERIFY(::stat(QFile::encodeName(test::settings_path()).constData(), &after) == 0);
        // QSettings writes a new file and puts it in place of the old one, which gives another
        // inode number. The same number thus shows that nothing was written, even where both saves
        // fall within one tick of the file's time stamp.
        QCOMPARE(after.st_ino, before.st_ino);
    }

    void view_survives_a_restart()
    {
        const QModelIndex host = host_with_checks();
        QVERIFY(host.isValid());
        // The keys are taken as text before the restart, because the indexes end with the old
        // window's model.
        const QString group_key = key_of(host.parent());
        const QString host_key = key_of(host);
        access().tree().expand(view_index(group_key));
        access().tree().expand(view_index(host_key));
        access().tree().header()->resizeSection(0, 420);
        // No column has been moved before, so the one shown at place 3 is column 3, and it lands
        // at place 1. The check after the restart asks for visualIndex(3), the place of that same
        // column.
        access().tree().header()->moveSection(3, 1);
        window_->resize(900, 600);
        tabs().setCurrentIndex(1);
        // Written within a second of the change, without a quit; the title's count is left out.
        QTRY_VERIFY_WITH_TIMEOUT(get_window_tab() == u"Problem"_s, 3000);
        window_->quit_app();

        start_again();
        const std::set<QString> remembered{group_key, host_key};
        // Two separate things are checked: the keys that the window remembers, and the rows that
        // the tree really has open. Either could be restored without the other.
        QCOMPARE(access().expanded_keys(), remembered);
        QCOMPARE(expanded_in_view(access()), remembered);
        QCOMPARE(access().tree().header()->sectionSize(0), 420);
        QCOMPARE(access().tree().header()->visualIndex(3), 1);
        QCOMPARE(window_->size(), QSize(900, 600));
        QCOMPARE(tabs().currentIndex(), 1);
        QVERIFY(!access().search().isVisibleTo(&tabs()));
    }

    void bad_stored_view_values_give_the_default_view_data()
    {
        // Each row damages one stored key, either with a value of the wrong type or with one of
        // the right type and meaningless content. The column names must match the QFETCH names in
        // the test.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("expanded, a number") << u"overview/expanded"_s << QVariant(3.5);
        QTest::newRow("expanded, bytes") << u"overview/expanded"_s << QVariant(QByteArray("\x01"));
        QTest::newRow("header, text") << u"overview/header"_s << QVariant(u"breda kolumner"_s);
        QTest::newRow("header, bytes that are no state")
            << u"overview/header"_s << QVariant(QByteArray("nonsense"));
        QTest::newRow("geometry, text") << u"window/geometry"_s << QVariant(u"900x600"_s);
        QTest::newRow("geometry, bytes that are no geometry")
            << u"window/geometry"_s << QVariant(QByteArray("nonsense"));
        QTest::newRow("tab, no such tab") << u"window/tab"_s << QVariant(u"Diagram"_s);
        QTest::newRow("tab, a list") << u"window/tab"_s << QVariant(QStringList{u"a"_s, u"b"_s});
    }

    void bad_stored_view_values_give_the_default_view()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        // The window goes before the bad value is written, so it cannot write its own view over
        // it.
        window_.reset();
        {
            // The inner block ends this object's life before the next window starts, and its
            // destructor writes the value to the file.
            QSettings settings(QSettings::IniFormat, QSettings::UserScope, ORG, APP);
            settings.setValue(key, value);
        }
        start_again();
        // The whole view is checked for each row, not just the part whose value was damaged: one
        // unreadable value must not disturb the others.
        QCOMPARE(window_->size(), QSize(1150, 720));
        QCOMPARE(tabs().currentIndex(), 0);
        QVERIFY(expanded_in_view(access()).empty());
        QHeaderView* header = access().tree().header();
        QVERIFY(header->sectionSize(0) > widest_text(0));
        QCOMPARE(header->visualIndex(3), 3);
    }

    void operate_right_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<bool>("expected");
        // The right to operate needs "operator" or "admin" as an element of an array, spelled in
        // lower case. The other rows cover roles that are absent, null, plain text or in another
        // case, and all of these must give no right rather than an error.
        QTest::newRow("operator") << R"({"roles": ["viewer", "operator"]})"_ba << true;
        QTest::newRow("admin") << R"({"roles": ["admin"]})"_ba << true;
        QTest::newRow("viewer") << R"({"roles": ["viewer"]})"_ba << false;
        QTest::newRow("no roles") << R"({})"_ba << false;
        QTest::newRow("null roles") << R"({"roles": null})"_ba << false;
        QTest::newRow("roles as text") << R"({"roles": "admin"})"_ba << false;
        QTest::newRow("upper case") << R"({"roles": ["Admin"]})"_ba << false;
    }

    void operate_right()
    {
        QFETCH(QByteArray, user);
        QFETCH(bool, expected);
        // A second window beside the one from init(), as the user is fixed when a window is made.
        // It is local and so is gone before cleanup() takes the server down.
        const auto window = make_window(json::parse(user.toStdString()));
        QCOMPARE(Access{*window}.can_operate(), expected);
    }

    void a_change_on_the_server_shows_after_refresh()
    {
        const QModelIndex host = host_with_checks();
        QVERIFY(host.isValid());
        // Copied out before the edit, because the refresh may leave the index stale while the ids
        // are still needed to build the key.
        const Target check = target_of(first_child(host));
        sim_->server.edit_estate([&](json& estate) {
            test::plugin(estate, *check.host_id, *check.plugin_id)["name"] = "nytt namn";
        });
        QVERIFY(refreshed());
        // With host 3 and plugin 1 this gives "p:3:1". The key is made of ids and not of the name,
        // so the row is found under it although the name has just changed.
        const QString key = u"p:%1:%2"_s.arg(*check.host_id).arg(*check.plugin_id);
        QVERIFY(item(key).isValid());
        QCOMPARE(item(key).data().toString(), u"nytt namn"_s);
    }

    // Expanded rows, the current row and column widths survive rebuilds; ancestors opened to
    // show the current row are not remembered.
    void view_state_survives_rebuilds()
    {
        QTreeView& tree = access().tree();
        const QModelIndex expanded_host = host_with_checks();
        QVERIFY(expanded_host.isValid());
        const QString host_key = key_of(expanded_host);
        const QString group_key = key_of(expanded_host.parent());
        const Id group_id = target_of(expanded_host.parent()).group_id;
        // The second host has to be in another group. Otherwise the group of the current row would
        // already be open and remembered, and the test could not tell rows opened by the user from
        // rows opened to show the current one.
        const QModelIndex other_host = host_with_checks(
            [&](const QModelIndex& host) { return host.parent() != expanded_host.parent(); });
        QVERIFY(other_host.isValid());
        const QString other_host_key = key_of(other_host);
        const Target current = target_of(first_child(other_host));
        const QString current_key = key_of(first_child(other_host));

        tree.expand(view_index(group_key));
        tree.expand(view_index(host_key));
        // Making the check current opens its host and group in the view. The memory is compared
        // right after and must still hold just the two rows expanded above.
        tree.setCurrentIndex(view_index(current_key));
        tree.header()->resizeSection(0, 500);
        const std::set<QString> remembered{group_key, host_key};
        QCOMPARE(access().expanded_keys(), remembered);

        const int status_width = tree.header()->sectionSize(1);
        QVERIFY(refreshed());
        QCOMPARE(tree.header()->sectionSize(0), 500);
        QCOMPARE(tree.header()->sectionSize(1), status_width);
        QCOMPARE(tree.currentIndex(), view_index(current_key));
        // A refresh moves nothing: the current row's host stays as the user left it.
        QVERIFY(!tree.isExpanded(view_index(other_host_key)));
        QCOMPARE(access().expanded_keys(), remembered);
        for (const QString& key : remembered) {
            QVERIFY(tree.isExpanded(view_index(key)));
        }

        // The current row's host moves into the remembered group: the row is found there.
        edit_host(current.host_id.value(), [&](json& host) { host["group_id"] = *group_id; });
        QVERIFY(refreshed());
        QCOMPARE(tree.currentIndex(), view_index(current_key));
        // From the check up to its host and on to the group: the host has moved, and the check has
        // moved with it.
        QCOMPARE(key_of(item(current_key).parent().parent()), group_key);
        QCOMPARE(access().expanded_keys(), remembered);

        // A current row that leaves the tree leaves no current row; its opened ancestors close.
        sim_->server.edit_estate([&](json& estate) {
            test::erase_plugin(estate, *current.host_id, *current.plugin_id);
        });
        QVERIFY(refreshed());
        // The check was erased on the server, so its key leads nowhere and no other row may take
        // its place as the current one.
        QVERIFY(!tree.currentIndex().isValid());
        QCOMPARE(expanded_in_view(access()), remembered);
    }

    // Rows that stay are kept in place: what the user looks at does not move, though a host is
    // added above it and a check changes; a new row under a search opens like the others.
    void a_refresh_moves_nothing()
    {
        window_->resize(900, 300);
        window_->show();
        // Positions in the view mean something only once the window has been laid out, so the test
        // waits until it is exposed before it reads any.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QTreeView& tree = access().tree();
        tree.expandAll();
        QCoreApplication::processEvents();
        QScrollBar& scroll = *tree.verticalScrollBar();
        // The low window and the expanded rows must give enough to scroll. Half the maximum is
        // then away from both ends, where a shift could be hidden by the end of the range.
        QVERIFY(scroll.maximum() > 10);
        scroll.setValue(scroll.maximum() / 2);
        const QModelIndex top = tree.indexAt(QPoint(0, 0));
        const QString top_key = access().key_at(top);
        // The key tells which row is at the top and this value how many pixels of it are scrolled
        // away. Together they catch a shift smaller than a row.
        const int top_y = tree.visualRect(top).top();
        const QModelIndex current = tree.indexAt(QPoint(0, tree.viewport()->height() / 2));
        tree.setCurrentIndex(current);
        const QString current_key = access().key_at(current);
        const QModelIndex first_host = first_row(u"host"_s);
        // The new host joins the group of the first host and is put first in the list, so that it
        // comes above the rows in view. Added below them, it would not move them whatever the
        // window did.
        const json group_id = target_of(first_host.parent()).group_id.value();

        sim_->server.edit_estate([&](json& estate) {
            estate["hosts"].insert(estate["hosts"].begin(), json{{"id", 990},
                                                                 {"group_id", group_id},
                                                                 {"name", "nyvärd"},
                                                                 {"address", "10.9.9.9"},
                                                                 {"status", "critical"}});
            estate["plugins"].push_back(json{{"host_id", 990}, {"plugin_id", 1}, {"name", "ping"}});
            estate["plugins"][0]["output_text"] = "ändrad";
        });
        QVERIFY(refreshed());
        QVERIFY(item(u"h:990"_s).isValid());
        const QModelIndex top_after = tree.indexAt(QPoint(0, 0));
        QCOMPARE(access().key_at(top_after), top_key);
        QCOMPARE(tree.visualRect(top_after).top(), top_y);
        QCOMPARE(access().key_at(tree.currentIndex()), current_key);
        QVERIFY(!tree.isExpanded(view_index(u"h:990"_s))); // never opened by the user

        // The text matches the name of host 990 but not its check "ping". Host 991, added next,
        // has a check "nyvärd ping" that matches too, so it has a row below it to open.
        access().search().setText(u"nyvärd"_s);
        sim_->server.edit_estate([&](json& estate) {
            estate["hosts"].push_back(
                json{{"id", 991}, {"group_id", group_id}, {"name", "nyvärd-2"}});
            estate["plugins"].push_back(
                json{{"host_id", 991}, {"plugin_id", 1}, {"name", "nyvärd ping"}});
        });
        QVERIFY(refreshed());
        QVERIFY(view_index(u"h:991"_s).isValid());
        QVERIFY(tree.isExpanded(view_index(u"h:991"_s)));
        // The first new host shows no row below it under this search; its group opens.
        QVERIFY(tree.isExpanded(view_index(u"h:990"_s).parent()));
        access().search().clear();
        // With the search gone, the rows that it opened close again and the view agrees with the
        // memory.
        QCOMPARE(expanded_in_view(access()), access().expanded_keys());
    }

    void a_row_that_leaves_and_comes_back_is_expanded_again()
    {
        const QModelIndex host = host_with_checks();
        QVERIFY(host.isValid());
        const QString key = key_of(host);
        const std::int64_t host_id = target_of(host).host_id.value();
        access().tree().expand(view_index(key));
        json removed;
        sim_->server.edit_estate([&](json& estate) {
            // Rebuilds the list without the host and keeps its record aside. The checks stay on
            // the server meanwhile, so the host gets the same ones when it is put back.
            json kept = json::array();
            for (json& record : estate["hosts"]) {
                if (record["id"] == host_id) {
                    removed = record;
                } else {
                    kept.push_back(record);
                }
            }
            estate["hosts"] = kept;
        });
        QVERIFY(refreshed());
        QVERIFY(!item(key).isValid());
        // The record returns with the same id and therefore the same key, though now last in the
        // list. The memory goes by the key and not by the position.
        sim_->server.edit_estate([&](json& estate) { estate["hosts"].push_back(removed); });
        QVERIFY(refreshed());
        QVERIFY(access().tree().isExpanded(view_index(key)));
    }

    // A search expands every shown row, also after a rebuild, without touching the memory;
    // clearing it re-expands exactly the remembered rows, with the user's changes during the
    // search applied.
    void search_expands_all_and_clearing_restores_the_memory()
    {
        QTreeView& tree = access().tree();
        const QModelIndex host = host_with_checks();
        QVERIFY(host.isValid());
        const QString host_key = key_of(host);
        const QString group_key = key_of(host.parent());
        const QModelIndex other = first_row(u"host"_s, [&](const QModelIndex& candidate) {
            return candidate != host && access().model().rowCount(candidate) > 0;
        });
        QVERIFY(other.isValid());
        const QString other_key = key_of(other);
        tree.expand(view_index(group_key));
        tree.expand(view_index(host_key));
        tree.expand(view_index(other_key)); // its group stays collapsed
        const std::set<QString> remembered{group_key, host_key, other_key};
        QCOMPARE(access().expanded_keys(), remembered);

        const QString name = target_of(host).name;
        // Typed key by key, so the filter runs for each letter and not just for the finished text.
        QTest::keyClicks(&access().search(), name);
        QCOMPARE(access().proxy().filter_text(), name);
        QVERIFY(view_index(host_key).isValid());
        const auto all_shown_expanded = [&] {
            bool all = true;
            const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
                for (int row = 0; row < access().proxy().rowCount(parent); ++row) {
                    const QModelIndex index = access().proxy().index(row, 0, parent);
                    // Only rows that show something below them have to be open. A host that
                    // matches while its checks do not is a leaf in the proxy and is passed over.
                    if (access().proxy().hasChildren(index) && !tree.isExpanded(index)) {
                        all = false;
                    }
                    walk(index);
                }
            };
            walk({});
            return all;
        };
        QVERIFY(all_shown_expanded());
        QCOMPARE(access().expanded_keys(), remembered);
        QVERIFY(refreshed());
        QVERIFY(all_shown_expanded());
        QCOMPARE(access().expanded_keys(), remembered);

        // By hand, during the search: the group, which shows the host (the host shows no
        // rows below it, as its checks do not match).
        tree.collapse(view_index(group_key));
        access().search().clear();
        // Closing the group removes the group's key alone. The host keeps its own, and is open
        // again as soon as the user opens the group.
        QCOMPARE(access().expanded_keys(), (std::set<QString>{host_key, other_key}));
        QCOMPARE(expanded_in_view(access()), (std::set<QString>{host_key, other_key}));
    }

    // Surrounding blanks do not count; matching ignores case and includes the host address.
    void filter_text_is_trimmed_and_case_blind()
    {
        const QModelIndex host = first_row(u"host"_s);
        QVERIFY(host.isValid());
        const QString shown = host.data().toString(); // name, two blanks, the address in brackets
        // The blanks are removed when the text is taken over, but the letters stay as typed: the
        // filter text is compared below in upper case. The case is thus ignored in the matching,
        // not in the storing.
        access().search().setText(u"  "_s + shown.toUpper() + u" "_s);
        QVERIFY(view_index(key_of(host)).isValid());
        QCOMPARE(access().proxy().filter_text(), shown.toUpper());
        access().search().setText(u"   "_s);
        QCOMPARE(access().proxy().filter_text(), QString());
    }

    void keyboard()
    {
        MainWindow& window = *window_;
        window.show();
        // Shortcuts and the keyboard focus go to the active window, so the key presses below would
        // have no effect before this.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTreeView& tree = access().tree();
        QLineEdit& search = access().search();

        // Ctrl+F focuses the search field.
        tree.setFocus();
        QTest::keySequence(&window, QKeySequence::Find);
        QTRY_COMPARE(QApplication::focusWidget(), &search);

        // Return moves to the tree and makes the first row current when none is.
        tree.selectionModel()->clearCurrentIndex();
        QTest::keyClick(&search, Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), &tree);
        QCOMPARE(tree.currentIndex(), access().proxy().index(0, 0));

        // Escape clears the search text and moves to the tree.
        search.setFocus();
        QTest::keyClicks(&search, u"zz-ingen-traff"_s);
        // Shows that the filter is in force and has emptied the tree, so that the rows seen after
        // Escape are its doing.
        QCOMPARE(access().proxy().rowCount(), 0);
        QTest::keyClick(&search, Qt::Key_Escape);
        QCOMPARE(search.text(), QString());
        QVERIFY(access().proxy().rowCount() > 0);
        QTRY_COMPARE(QApplication::focusWidget(), &tree);

        // Escape in an empty field only moves the focus.
        search.setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), &search);
        QTest::keyClick(&search, Qt::Key_Escape);
        QTRY_COMPARE(QApplication::focusWidget(), &tree);

        // The Find shortcut selects what the field holds.
        search.setText(u"abc"_s);
        tree.setFocus();
        QTest::keySequence(&window, QKeySequence::Find);
        QTRY_COMPARE(QApplication::focusWidget(), &search);
        QCOMPARE(search.selectedText(), u"abc"_s);
        search.clear();
    }

    // Return on a host row toggles it, from whichever cell is current, and the memory follows.
    void return_on_a_host_row_toggles_and_is_remembered()
    {
        QTreeView& tree = access().tree();
        const QModelIndex host = host_with_checks();
        QVERIFY(host.isValid());
        const QString key = key_of(host);
        // Column 2 is chosen so that the key is pressed on a cell other than the first, while the
        // expanded state and the key belong to the cell in column 0.
        tree.setCurrentIndex(view_index(key).siblingAtColumn(2));
        QTest::keyClick(&tree, Qt::Key_Return);
        QVERIFY(tree.isExpanded(view_index(key)));
        QVERIFY(access().expanded_keys().contains(key));
        // Enter on the number pad has a key code of its own, apart from Return. It must toggle the
        // row as well, here back to closed.
        QTest::keyClick(&tree, Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(!tree.isExpanded(view_index(key)));
        QVERIFY(!access().expanded_keys().contains(key));
    }

    void return_and_double_click_on_a_check_open_its_chart()
    {
        QTreeView& tree = access().tree();
        const QModelIndex host = host_with_checks();
        QVERIFY(host.isValid());
        const QString check_key = key_of(first_child(host));
        tree.expand(view_index(key_of(host.parent())));
        tree.expand(view_index(key_of(host)));
        tree.setCurrentIndex(view_index(check_key));
        QTest::keyClick(&tree, Qt::Key_Return);
        QList<ChartDialog*> charts = window_->findChildren<ChartDialog*>();
        QCOMPARE(charts.size(), 1);
        QVERIFY(charts.front()->isVisible());
        QVERIFY(!charts.front()->isModal());
        QVERIFY(charts.front()->testAttribute(Qt::WA_DeleteOnClose));
        charts.front()->close();
        // A dialog with WA_DeleteOnClose is deleted through the event loop after close(), so its
        // going has to be waited for.
        QTRY_VERIFY(window_->findChildren<ChartDialog*>().isEmpty());

        emit tree.doubleClicked(view_index(check_key));
        QCOMPARE(window_->findChildren<ChartDialog*>().size(), 1);
        // A host has no chart. The count stays at the 1 of the check's dialog, which is still
        // open.
        emit tree.doubleClicked(view_index(key_of(host)));
        QCOMPARE(window_->findChildren<ChartDialog*>().size(), 1);
    }

    void status_labels()
    {
        const Access window = access();
        // The stand-in server reports the project's version in its first status payload.
        const QString started =
            u"klient "_s + client_version() + u" · server "_s + QString::fromUtf8(KORVEL_VERSION);
        QCOMPARE(window.version_text(), started);

        // The payload names two of the five counts; the other three must read 0. It is handed in
        // directly, so the time and the numbers are known in full.
        window.on_status(json{{"summary", {{"critical", 2}, {"total", 40}}},
                              {"server_time", "2024-05-01 12:00:05"}});
        QCOMPARE(window.summary_text(), u"2 kritiska · 0 varningar · 0 stale · 0 ok av 40"_s);
        QCOMPARE(window.server_time_text(), u"servertid 2024-05-01 12:00:05"_s);

        // Absent, empty or zero members leave the labels as they were.
        window.on_status(json{{"server_time", ""}, {"server_version", 0}});
        QCOMPARE(window.server_time_text(), u"servertid 2024-05-01 12:00:05"_s);
        QCOMPARE(window.version_text(), started);
        // The counts differ from the other labels: a payload without a summary sets them all to 0
        // and does not leave the 2 and the 40 of the payload before.
        QCOMPARE(window.summary_text(), u"0 kritiska · 0 varningar · 0 stale · 0 ok av 0"_s);

        // The same rule as the tray's: a count that is no whole number of 0 or more reads 0.
        window.on_status(
            json::parse(R"({"summary": {"critical": 1.8446744073709552e19, "warning": -5,
                            "stale": "4", "ok": 3.0, "total": 18446744073709551615}})"));
        // The critical count is 2 to the power 64 as a floating-point number, one past the largest
        // 64-bit count, and reads 0, like the negative one and the one given as text. 3.0 is whole
        // and reads 3. The total is 2 to the power 64 less 1, which still fits and must come out
        // digit by digit.
        QCOMPARE(window.summary_text(),
                 u"0 kritiska · 0 varningar · 0 stale · 3 ok av 18446744073709551615"_s);
    }

    void version_label_from_start_and_from_status()
    {
        const auto window = make_window(viewer(), QString());
        const Access access{*window};
        const QString client = client_version();
        // If the client's version were unknown it would read "?" too, and the label below could
        // not show that the question mark stands for the server.
        QVERIFY(client != u"?"_s);
        QCOMPARE(access.version_text(), u"klient "_s + client + u" · server ?"_s);
        access.on_status(json{{"server_version", "2.1"}});
        QCOMPARE(access.version_text(), u"klient "_s + client + u" · server 2.1"_s);
        QVERIFY(access.version_notice().isVisible());
        QVERIFY(access.version_notice().text().contains(u"servern har version 2.1."_s));
    }

    void settings_dialog_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("OK") << true;
        QTest::newRow("Avbryt") << false;
    }

    // OK stores the choices, reloads the alarm log, takes the new interval and polls at once;
    // Cancel changes nothing.
    void settings_dialog()
    {
        QFETCH(bool, accepted);
        const auto alarm_log_calls = sim_->server.requests_to("/api/alarmlog").size();
        // Set up before the click, because the dialog is shown and answered while click() is still
        // running; the lines after the click see the dialog already closed.
        const test::OnShown<SettingsDialog> answer([&](SettingsDialog* dialog) {
            // Changed in both cases, so that Cancel has a choice to throw away.
            SettingsDialogAccess::refresh(*dialog)->setValue(30);
            if (accepted) {
                dialog->accept();
            } else {
                dialog->reject();
            }
        });
        const int trees_before = trees_seen_;
        button_with_text(*window_, u"Inställningar…"_s)->click();

        const auto alarm_log_calls_after = sim_->server.requests_to("/api/alarmlog").size();
        if (accepted) {
            QCOMPARE(get_refresh_seconds(), 30);
            QCOMPARE(access().poller().interval(), 30);
            QTRY_COMPARE(sim_->server.requests_to("/api/alarmlog").size(), alarm_log_calls + 1);
            QTRY_VERIFY_WITH_TIMEOUT(trees_seen_ > trees_before, 10000);
        } else {
            // The value that init() stored, not the 30 that was entered in the dialog.
            QCOMPARE(get_refresh_seconds(), 1000);
            QCOMPARE(access().poller().interval(), 1000);
            QCOMPARE(alarm_log_calls_after, alarm_log_calls);
        }
    }

    void poll_failure_shows_in_the_status_bar()
    {
        const int rows = access().model().rowCount();
        sim_->server.add_fault(status_on("/api/status", 500, "Databasen svarar inte"));
        button_with_text(*window_, u"Uppdatera nu"_s)->click();
        // A poll that fails brings no tree, so refreshed() would wait in vain; the message is what
        // tells that the poll is over. The rows of the last good poll must still be there
        // afterwards.
        QTRY_COMPARE(window_->statusBar()->currentMessage(), u"Fel: Databasen svarar inte"_s);
        QCOMPARE(access().model().rowCount(), rows);
        QVERIFY(access().poller().isRunning());
    }

    void closing_hides_while_polling_goes_on()
    {
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        window_->close();
        QVERIFY(window_->isHidden());
        QVERIFY(access().poller().isRunning());
        // The button is clicked in the hidden window, and a new tree shows that the poller is
        // really at work and not just running.
        QVERIFY(refreshed());
    }

    // A revoked token on the tree call: the token file goes, but the window and the tray
    // stay; a bar offers a new login, and after it polling goes on with the new token.
    void lost_login_offers_a_new_login_and_polling_resumes()
    {
        // Puts a token file in place for the test to see removed. The window's own client does not
        // depend on it, as it was made with the fixture's token.
        QVERIFY(save_token(u"gammal-token"_s, QString::fromStdString(sim_->base_url())));
        QVERIFY(set_server_url(QString::fromStdString(sim_->base_url())));
        const QString token_file = detail::token_path();
        window_->show();
        sim_->server.add_fault(status_on("/api/tree/status", 401, "Ogiltig token"));
        // Lives to the end of the test, so a message box that opens at any step fails it. The box
        // is accepted first, as it would otherwise hold up the test.
        const test::OnShown<QMessageBox> no_box([](QMessageBox* box) {
            box->accept();
            QFAIL(qPrintable(u"unexpected box: "_s + box->text()));
        });
        button_with_text(*window_, u"Uppdatera nu"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(access().login_bar().isVisible(), 10000);
        QVERIFY(!QFile::exists(token_file));
        QCOMPARE(window_->statusBar()->currentMessage(), u"Fel: Inloggningen har gått ut"_s);
        // Waits for the poller's thread to end and is false if it has not within ten seconds. The
        // lost login stops the polling, but not the program.
        QVERIFY(access().poller().wait(10000));
        QVERIFY(!access().really_quit());
        QVERIFY(access().tray().isVisible());
        QVERIFY(window_->isVisible());

        auto* again = window_->findChild<QPushButton*>(u"login_again"_s);
        QVERIFY(again != nullptr);
        QCOMPARE(again->text(), u"Logga in igen…"_s);
        again->click();
        LoginDialog* dialog = access().login_dialog();
        QVERIFY(dialog != nullptr && dialog->isVisible());
        QVERIFY(!dialog->isModal());
        auto fields = dialog->findChildren<QLineEdit*>();
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields.at(0)->text(), QString::fromStdString(sim_->base_url()));
        fields.at(1)->setText(u"operator"_s);
        fields.at(2)->setText(u"operator-demo"_s);
        // Read before the login is sent, so that a later rise can come only from polls after it.
        const auto polls_before = sim_->server.requests_to("/api/status").size();
        QTest::keyClick(fields.at(2), Qt::Key_Return);

        QTRY_VERIFY_WITH_TIMEOUT(!access().login_bar().isVisible(), 10000);
        const std::optional<QString> token = load_token();
        QVERIFY(token && *token != u"gammal-token"_s);
        QTRY_VERIFY_WITH_TIMEOUT(sim_->server.requests_to("/api/status").size() > polls_before,
                                 10000);
        // The last request is inspected to show that the polling uses the token just saved, and
        // not the one that the server refused.
        const auto poll = sim_->server.requests_to("/api/status").back();
        QCOMPARE(QString::fromStdString(poll.headers.find("authorization")->second),
                 u"Bearer "_s + *token);
        QVERIFY(access().poller().isRunning());
        QTRY_VERIFY(access().login_dialog() == nullptr);
    }

    // "Logga ut" from the tray: the token goes on the server and on disk, polling stops
    // without a notice, and the login dialog opens filled in; a new login resumes polling.
    void log_out_and_in_again()
    {
        QVERIFY(save_token(u"min-token"_s, QString::fromStdString(sim_->base_url())));
        QVERIFY(set_server_url(QString::fromStdString(sim_->base_url())));
        window_->show();
        // The name comes from the server's answer and not from the `user` given to the window.
        // Waiting for it here also lets the later check see the text disappear.
        QTRY_COMPARE(access().user_text(), u"Inloggad som admin"_s); // the server's answer
        QSignalSpy notices(&access().tray(), &KorvelTray::notice_shown);

        // Sends the signal that the window listens to, without going through the tray's menu.
        emit access().tray().logout_requested();
        QVERIFY(!QFile::exists(detail::token_path()));
        QVERIFY(!access().poller_running());
        // The token file is gone as soon as the signal returns, but the call to the server may
        // still be on its way, so only that one is waited for.
        QTRY_COMPARE(sim_->server.requests_to("/api/auth/logout").size(), std::size_t(1));
        QVERIFY(access().login_bar().isVisible());
        QCOMPARE(access().user_text(), QString());
        LoginDialog* dialog = access().login_dialog();
        QVERIFY(dialog != nullptr && dialog->isVisible());
        auto fields = dialog->findChildren<QLineEdit*>();
        QCOMPARE(fields.at(0)->text(), QString::fromStdString(sim_->base_url()));
        QCOMPARE(fields.at(1)->text(), u"admin"_s);
        // Not even the clock's check announces the contact that the logout gave up.
        const Moment now = Moment::now();
        // Moves the steady clock one hour ahead and leaves the wall clock alone, which looks like
        // a long silence from the server. After a logout that silence is expected and must raise
        // no notice.
        access().check_contact(Moment{now.steady + std::chrono::hours(1), now.wall});
        QCoreApplication::processEvents();
        QCOMPARE(notices.size(), 0);

        fields.at(2)->setText(u"admin-demo"_s);
        QTest::keyClick(fields.at(2), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!access().login_bar().isVisible(), 10000);
        QVERIFY(access().poller_running());
        QCOMPARE(access().user_text(), u"Inloggad som admin"_s);
    }

    // The sound of new alarms over a sequence of polls, against a recorded sink: never on the
    // first poll nor on the one that brings contact back, at most one a poll, critical alarms
    // or all new ones as the setting says.
    void sound_follows_the_polls()
    {
        // Writes down the event ids in place of playing them. It refers to the test's own list, so
        // the list can be read and emptied although the window owns the sink.
        struct Recorded final : SoundSink {
            explicit Recorded(QStringList& played) : played_(played) {}
            void play(const QString& event_id) override { played_ << event_id; }
            QStringList& played_;
        };
        QStringList played;
        window_.reset();
        // The window from init() has had its first poll already. A new one is needed, so that the
        // sink is in place when the first poll arrives.
        window_ = make_window(json{{"roles", json::array({"operator"})}});
        access().set_sound(std::make_unique<Recorded>(played)); // before the first poll arrives
        QTRY_VERIFY_WITH_TIMEOUT(access().model().rowCount() > 0, 10000);
        QVERIFY2(access().tray().toolTip().contains(u"ohanterade larm"_s),
                 "the first poll has alarms");
        // From here on the polls are handed in by the loop below. One from the server would bring
        // another list of problems and make the count of new alarms wrong.
        access().stop_polling();
        QCOMPARE(played, QStringList()); // the first poll is not heard

        // A setting stays in force for the polls after it. "Three new, one sound" therefore still
        // runs under "all", and must play the critical sound once although the warning would be
        // heard by itself.
        struct Poll {
            const char* what;
            std::vector<const char*> added; // statuses of new problems
            std::optional<AlarmSound> setting;
            bool contact_lost_before = false;
            QStringList sounds;
        };
        const std::vector<Poll> polls = {
            {"a new critical", {"critical"}, {}, false, {u"dialog-error"_s}},
            {"a new warning", {"warning"}, {}, false, {}},
            {"a new unknown", {"unknown"}, {}, false, {}},
            {"a new warning, all alarms",
             {"warning"},
             AlarmSound::all,
             false,
             {u"message-new-instant"_s}},
            {"three new, one sound",
             {"warning", "critical", "critical"},
             {},
             false,
             {u"dialog-error"_s}},
            {"back in contact with a new critical", {"critical"}, {}, true, {}},
            {"nothing new", {}, {}, false, {}},
            {"sound off", {"critical"}, AlarmSound::off, false, {}},
            {"critical only again", {"critical"}, AlarmSound::critical, false, {u"dialog-error"_s}},
        };
        // Grows from poll to poll, as a server goes on reporting problems that remain. Just the
        // ones added in a turn are new, and "nothing new" sends the whole list again and expects
        // silence.
        json problems = json::array();
        int host = 9000;
        for (const Poll& poll : polls) {
            if (poll.setting) {
                QVERIFY(set_alarm_sound(*poll.setting));
            }
            if (poll.contact_lost_before) {
                access().lose_contact(u"Kan inte nå servern: test"_s);
            }
            for (const char* status : poll.added) {
                // Each problem gets a host number of its own, from 9001 up, so none can be taken
                // for one that was reported before.
                ++host;
                problems.push_back(
                    test::check_problem(host, 1, "h" + std::to_string(host), "cpu", status));
            }
            played.clear();
            access().on_status(json{{"problems", problems}, {"summary", json::object()}});
            // Called after on_status(), as at the end of a poll. The list was emptied before both
            // calls, so it holds the sounds of this poll whichever of them plays.
            access().on_poll_succeeded();
            QVERIFY2(played == poll.sounds, poll.what);
        }
    }

    // F5 and Ctrl+R refresh, Ctrl+F goes to the search field of the tab shown, "/" closes
    // every row of the overview, Ctrl+Q quits; the menu lists them.
    void keys_reach_every_command()
    {
        MainWindow& window = *window_;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QStringList entries;
        for (const QAction* action : window.menuBar()->actions().front()->menu()->actions()) {
            // An entry without a shortcut ends in a blank, as the text and an empty shortcut are
            // joined by one; hence the blank after "Inställningar…" below.
            entries << (action->isSeparator()
                            ? u"-"_s
                            : action->text() + u' ' + action->shortcut().toString());
        }
        QCOMPARE(entries, (QStringList{u"Uppdatera nu F5"_s, u"Inställningar… "_s, u"-"_s,
                                       u"Logga ut "_s, u"-"_s, u"Avsluta Ctrl+Q"_s}));

        // The menu shows F5 alone, so Ctrl+R is found to work only by pressing it. The count is
        // read anew for each key, so that the tree of the first cannot pass for that of the
        // second.
        for (const QKeySequence& keys : {QKeySequence(Qt::Key_F5), QKeySequence(u"Ctrl+R"_s)}) {
            const int before = trees_seen_;
            QTest::keySequence(&window, keys);
            QVERIFY2(QTest::qWaitFor([&] { return trees_seen_ > before; }, 10000),
                     qPrintable(keys.toString()));
        }

        access().tree().setFocus();
        tabs().setCurrentWidget(&access().alarm_view());
        QTest::keySequence(&window, QKeySequence::Find);
        QTRY_COMPARE(QApplication::focusWidget(),
                     AlarmLogViewAccess::search(access().alarm_view()));
        tabs().setCurrentWidget(&access().overview_tab());
        QTest::keySequence(&window, QKeySequence::Find);
        QTRY_COMPARE(QApplication::focusWidget(), &access().search());

        const QModelIndex host = host_with_checks();
        QVERIFY(host.isValid());
        access().tree().expand(view_index(key_of(host.parent())));
        access().tree().expand(view_index(key_of(host)));
        // The group and the host, so that "/" has something to close on two levels.
        QCOMPARE(access().expanded_keys().size(), std::size_t(2));
        access().tree().setCurrentIndex(view_index(key_of(first_child(host))));
        access().tree().setFocus();
        QTest::keyClick(&access().tree(), Qt::Key_Slash);
        QVERIFY(access().expanded_keys().empty());
        QVERIFY(expanded_in_view(access()).empty());
        // The current row stays the current row, hidden in its closed host.
        QCOMPARE(access().key_at(access().tree().currentIndex()), key_of(first_child(host)));

        QTest::keySequence(&window, QKeySequence(u"Ctrl+Q"_s));
        QVERIFY(access().really_quit());
        QVERIFY(!access().tray().isVisible());
    }

    // A message longer than the room before the counts is cut there with "…"; the tooltip
    // holds all of it.
    void status_bar_cuts_a_long_message()
    {
        window_->show();
        QTRY_VERIFY(!access().summary_text().isEmpty());
        // The cast gives access to shown_message(), the text as drawn; currentMessage() still
        // returns the whole message after it has been cut.
        auto& bar = static_cast<StatusBar&>(*window_->statusBar());
        const QString message =
            u"Fel: Kan inte nå servern: Couldn't connect to server "_s + QString(200, u'x');
        bar.showMessage(message, 10000);
        QCOMPARE(bar.currentMessage(), message);
        const QString shown = bar.shown_message();
        QVERIFY2(shown.endsWith(u'…') && shown.size() < message.size(), qPrintable(shown));
        // Looks for the left edge of the leftmost visible label, starting from the full width.
        // Hidden labels are passed over, as their position takes no room from the message.
        int counts_left = bar.width();
        for (const QLabel* label : bar.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            if (label->isVisible()) {
                counts_left = std::min(counts_left, label->geometry().left());
            }
        }
        QVERIFY2(bar.fontMetrics().horizontalAdvance(shown) < counts_left,
                 qPrintable(QString::number(counts_left)));
        QCOMPARE(bar.toolTip(), message);
        bar.showMessage(u"Kort"_s);
        QCOMPARE(bar.shown_message(), u"Kort"_s);
    }

    void no_match_says_so()
    {
        auto* notice = access().overview_tab().findChild<EmptyNotice*>();
        QVERIFY(notice);
        window_->show();
        // Typed with blanks around it, while the notice is expected to quote the text without
        // them.
        access().search().setText(u"  zz-ingen-träff "_s);
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), u"Inga träffar för \"zz-ingen-träff\""_s);
        // The next refresh keeps it while nothing matches.
        QVERIFY(refreshed());
        QVERIFY(notice->isVisible());
        access().search().setText(QString());
        QVERIFY(!notice->isVisible());
    }

    // "Avsluta" while the server stalls the status call: the wait gives up, the call is cut
    // short and the thread ends long before the server would have answered.
    void quitting_during_a_stalled_call_ends_the_poller()
    {
        window_->show();
        // The server would answer after 15 seconds and the test allows 10, so a pass means that
        // the call was cut short and not that it came to its end.
        sim_->server.add_fault(test::delay_fault("", "/api/status", 15000));
        const auto status_calls = sim_->server.requests_to("/api/status").size();
        button_with_text(*window_, u"Uppdatera nu"_s)->click();
        // Waits until the request has reached the server. Quitting before that could find the
        // poller idle, and the test would not touch the stalled call at all.
        QTRY_VERIFY_WITH_TIMEOUT(sim_->server.requests_to("/api/status").size() > status_calls,
                                 10000);
        QElapsedTimer timer;
        timer.start();
        // The signal is handled before emit returns, so the timer covers the whole wait for the
        // thread.
        emit access().tray().quit_requested();
        QVERIFY(timer.elapsed() < 10000);
        QVERIFY(access().poller().isFinished());
        // Lets signals still queued from the poller arrive, so that an error message from the
        // aborted call would be seen by the check below.
        QCoreApplication::processEvents();
        QCOMPARE(window_->statusBar()->currentMessage(), QString()); // our own abort: no error
        QVERIFY(!window_->isVisible());
        QVERIFY(!access().tray().isVisible());
    }
};

} // namespace korvel

// Makes a main() that sets up the application and runs the slots. The .moc file has to be included
// below, because a class with Q_OBJECT in a .cpp file gets its generated code from there.
QTEST_MAIN(korvel::TestMainWindow)
#include "tst_main_window.moc"
