// The main window against a stand-in server that fails the way real servers do: stalls,
// broken answers, a huge tree, a revoked token, a restart. The window must survive each, say
// what happened, go on polling by itself, and leave the user's files as they were.

#include <chrono>
#include <memory>
#include <string>

#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QtTest>

#include "core/icons.h"
#include "core/settings.h"
#include "support/faults.h"
#include "support/main_window_access.h"
#include "support/on_shown.h"
#include "support/saved_files.h"
#include "support/sim_fixture.h"
#include "support/tray_access.h"
#include "ui/main_window.h"
#include "ui/tray.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

using Access = MainWindowAccess;
using test::read_file;
using test::settings_path;

const QString NO_ANSWER = u"Fel: Kan inte nå servern: "_s;

// Every row of the model with its key and the texts of all its cells, depth first.
QStringList rows_of(const QAbstractItemModel& model)
{
    QStringList rows;
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        for (int row = model.rowCount(parent) - 1; row >= 0; --row) {
            const QModelIndex first = model.index(row, 0, parent);
            QStringList cells{first.data(ROLE_KEY).toString()};
            for (int column = 0; column < model.columnCount(parent); ++column) {
                cells << first.siblingAtColumn(column).data().toString();
            }
            rows << cells.join(u'|');
            pending.push_back(first);
        }
    }
    return rows;
}

// The model's rows that stand for a check, port, host or group.
std::vector<const TreeRow*> rows_of_kind(const TreeModel& model, const QString& kind)
{
    std::vector<const TreeRow*> found;
    std::vector<int> pending{TreeModel::NO_ROW};
    while (!pending.empty()) {
        const int id = pending.back();
        pending.pop_back();
        for (const int child : model.children(id)) {
            if (kind_text(model.row(child).kind()) == kind) {
                found.push_back(&model.row(child));
            }
            pending.push_back(child);
        }
    }
    return found;
}

bool same_icon(const QIcon& a, const QIcon& b)
{
    return a.pixmap(32).toImage() == b.pixmap(32).toImage();
}

// Renames one check of the estate, so that the next tree differs from the last.
void rename_first_check(sim::Server& server, const std::string& name)
{
    server.edit_estate([&](nlohmann::json& estate) { estate["plugins"][0]["name"] = name; });
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::SimFixture> sim_;
    std::unique_ptr<MainWindow> window_;
    std::string token_;
    QByteArray settings_before_;
    QByteArray token_before_;
    // Everything the status bar and the message boxes showed during one test.
    QStringList shown_;
    int trees_ = 0;
    int errors_ = 0;

    Access access() { return Access{*window_}; }

    // A fresh server and a window that has shown its first tree; the user's files saved.
    void open(const sim::ServerOptions& options = {})
    {
        window_.reset();
        trees_ = errors_ = 0;
        sim_ = std::make_unique<test::SimFixture>(options);
        token_ = sim_->token("operator");
        QVERIFY(set_server_url(QString::fromStdString(sim_->base_url())));
        QVERIFY(set_refresh_seconds(1000)); // no poll by the clock unless a test asks for it
        QVERIFY(set_theme(u"dark"_s));
        QVERIFY(
            save_token(QString::fromStdString(token_), QString::fromStdString(sim_->base_url())));
        settings_before_ = read_file(settings_path());
        token_before_ = read_file(detail::token_path());
        QVERIFY(settings_before_.contains("server_url") && token_before_.endsWith('\n'));

        window_ = std::make_unique<MainWindow>(
            std::make_unique<KorvelClient>(sim_->base_url(), token_),
            nlohmann::json{{"roles", nlohmann::json::array({"operator"})}});
        PollerThread& poller = access().poller();
        connect(
            &poller, &PollerThread::tree_ready, this, [this] { ++trees_; }, Qt::QueuedConnection);
        connect(
            &poller, &PollerThread::poll_error, this, [this] { ++errors_; }, Qt::QueuedConnection);
        connect(window_->statusBar(), &QStatusBar::messageChanged, this,
                [this](const QString& message) {
                    if (!message.isEmpty()) {
                        shown_ << message;
                    }
                });
        window_->show();
        // The first cycle may have ended before the connections above: the model shows it.
        QTRY_VERIFY2_WITH_TIMEOUT(access().model().rowCount() > 0,
                                  qPrintable(window_->statusBar()->currentMessage()), 60000);
    }

    // Waits for the next poll that the window hears of; the server's clock is not used.
    [[nodiscard]] bool refreshed()
    {
        const int before = trees_;
        access().poller().refresh_now();
        return QTest::qWaitFor([&] { return trees_ > before; }, 20000);
    }

    [[nodiscard]] bool failed_once_more(int errors_before, int limit_ms = 20000)
    {
        return QTest::qWaitFor([&] { return errors_ > errors_before; }, limit_ms);
    }

    // The top-level keys: the window writes the view it shows (the sections after them) at
    // quit and while it changes, whatever the server does.
    static QByteArray settings_of_the_user(const QByteArray& file)
    {
        const qsizetype sections = file.indexOf("\n[", 1);
        return sections < 0 ? file : file.left(sections);
    }

    void expect_files_untouched()
    {
        QCOMPARE(settings_of_the_user(read_file(settings_path())),
                 settings_of_the_user(settings_before_));
        QCOMPARE(read_file(detail::token_path()), token_before_);
    }

private slots:
    void initTestCase() { test::name_as_program(); }

    void init()
    {
        shown_.clear();
        open();
    }

    void cleanup()
    {
        window_.reset();
        sim_.reset();
        // The token reached no message that the window showed.
        for (const QString& message : std::as_const(shown_)) {
            QVERIFY2(!message.contains(QString::fromStdString(token_)), qPrintable(message));
        }
    }

    void failed_answers_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("delay_ms");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("content_type");
        QTest::addColumn<QString>("message"); // exact, or the start when it ends in ": "

        const QByteArray html = "<html><body><h1>Internal Server Error</h1></body></html>";
        const auto status = int(sim::FaultKind::Status);
        // Past the client's idle limit of 10 s: the call gives up, the server answers later.
        QTest::newRow("stalled status")
            << "/api/status"_ba << int(sim::FaultKind::Delay) << (TIMEOUT_SECONDS + 2) * 1000 << 0
            << QByteArray() << QByteArray() << NO_ANSWER;
        QTest::newRow("tree cut off") << "/api/tree/status"_ba << int(sim::FaultKind::CutOff) << 0
                                      << 0 << QByteArray() << QByteArray() << NO_ANSWER;
        QTest::newRow("status closed unanswered")
            << "/api/status"_ba << int(sim::FaultKind::Close) << 0 << 0 << QByteArray()
            << QByteArray() << NO_ANSWER;
        QTest::newRow("status 500 html") << "/api/status"_ba << status << 0 << 500 << html
                                         << "text/html"_ba << u"Fel: HTTP 500"_s;
        QTest::newRow("tree 500 html") << "/api/tree/status"_ba << status << 0 << 500 << html
                                       << "text/html"_ba << u"Fel: HTTP 500"_s;
        QTest::newRow("tree 503 untyped")
            << "/api/tree/status"_ba << status << 0 << 503 << "Service Unavailable"_ba
            << QByteArray() << u"Fel: HTTP 503"_s;
        QTest::newRow("status invalid json")
            << "/api/status"_ba << int(sim::FaultKind::InvalidJson) << 0 << 0 << QByteArray()
            << QByteArray() << u"Fel: Ogiltigt svar från servern (HTTP 200)"_s;
        QTest::newRow("tree invalid json")
            << "/api/tree/status"_ba << int(sim::FaultKind::InvalidJson) << 0 << 0
            << "{\"groups\": [1, 2"_ba << QByteArray()
            << u"Fel: Ogiltigt svar från servern (HTTP 200)"_s;
        QTest::newRow("tree a json list")
            << "/api/tree/status"_ba << status << 0 << 200 << "[1, 2, 3]"_ba
            << "application/json"_ba << u"Fel: Ogiltigt svar från servern (HTTP 200)"_s;
    }

    // The failure shows in the status bar, the tree stays as it was, and the next poll
    // brings the server's state again.
    void failed_answers()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, kind);
        QFETCH(int, delay_ms);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, content_type);
        QFETCH(QString, message);

        const QStringList rows_before = rows_of(access().model());
        const int trees_before = trees_;
        sim::Fault fault;
        fault.path = path.toStdString();
        fault.kind = sim::FaultKind(kind);
        fault.delay_ms = delay_ms;
        fault.status = status;
        fault.body = body.toStdString();
        fault.content_type = content_type.toStdString();
        // curl sends a request again when a kept-alive connection closes unanswered.
        fault.once = fault.kind != sim::FaultKind::Close;
        sim_->server.add_fault(fault);
        rename_first_check(sim_->server, "ändrad under felet");

        const int errors_before = errors_;
        access().poller().refresh_now();
        QVERIFY(failed_once_more(errors_before, (TIMEOUT_SECONDS + 10) * 1000));
        const QString shown = window_->statusBar()->currentMessage();
        if (message.endsWith(u": "_s)) {
            QVERIFY2(shown.startsWith(message), qPrintable(shown));
            QVERIFY2(shown.size() > message.size(), "curl's description is missing");
        } else {
            QCOMPARE(shown, message);
        }
        QCoreApplication::sendPostedEvents();
        QCOMPARE(trees_, trees_before);
        QCOMPARE(rows_of(access().model()), rows_before);
        QVERIFY(access().poller().isRunning());

        sim_->server.clear_faults();
        QVERIFY(refreshed());
        QVERIFY(rows_of(access().model()).join(u'\n').contains(u"ändrad under felet"_s));
        expect_files_untouched();
    }

    // An empty body is a valid answer: an empty status reads as zeros and "ok", an empty
    // tree as no rows. Neither is a failure.
    void empty_answers_are_valid()
    {
        QVERIFY(!same_icon(window_->windowIcon(), korvel_icon(u"ok"_s))); // the demo has alarms
        for (const char* path : {"/api/status", "/api/tree/status"}) {
            sim_->server.add_fault(test::answer_fault("GET", path, 200, "", ""));
        }
        QVERIFY(refreshed());
        QCOMPARE(access().summary_text(), u"0 kritiska · 0 varningar · 0 stale · 0 ok av 0"_s);
        QVERIFY(same_icon(window_->windowIcon(), korvel_icon(u"ok"_s)));
        QCOMPARE(access().model().rowCount(), 0);
        QCOMPARE(errors_, 0);

        QVERIFY(refreshed());
        QVERIFY(access().model().rowCount() > 0);
        expect_files_untouched();
    }

    // A tree payload above 30 MB builds, shows, and rebuilds with the user's view kept.
    void a_huge_tree_rebuilds_and_shows()
    {
        sim::ServerOptions big;
        big.hosts = 1700;
        big.checks_per_host = 60;
        big.record_requests = false;
        open(big);
        if (QTest::currentTestFailed()) {
            return;
        }
        // GET /api/tree/status sends the estate as it is: its text is the answer.
        QVERIFY(sim_->server.estate().dump().size() > 30'000'000);
        const qsizetype checks = qsizetype(rows_of_kind(access().model(), u"plugin"_s).size());
        QVERIFY2(checks > 50'000, qPrintable(QString::number(checks)));

        QTreeView& tree = access().tree();
        const QModelIndex group = access().proxy().index(0, 0);
        tree.expand(group);
        tree.setCurrentIndex(access().proxy().index(0, 0, group));
        const QString current_key = tree.currentIndex().data(ROLE_KEY).toString();
        rename_first_check(sim_->server, "ändrad i det stora trädet");
        QVERIFY(refreshed());
        QVERIFY(tree.isExpanded(access().proxy().index(0, 0)));
        QCOMPARE(tree.currentIndex().data(ROLE_KEY).toString(), current_key);
        const std::vector<const TreeRow*> after = rows_of_kind(access().model(), u"plugin"_s);
        QCOMPARE(qsizetype(after.size()), checks);
        QVERIFY(std::any_of(after.begin(), after.end(), [](const TreeRow* row) {
            return row->name == u"ändrad i det stora trädet"_s;
        }));
        QCOMPARE(errors_, 0);
        expect_files_untouched();
    }

    // The server forgets the token mid-session: the token file goes, the program goes on
    // with its tray and window and offers a new login. The settings file stays as it was.
    void a_revoked_token_asks_for_a_new_login()
    {
        sim_->server.revoke_token(token_);
        const QString token_file = detail::token_path();
        access().poller().refresh_now();
        QTRY_VERIFY_WITH_TIMEOUT(access().login_bar().isVisible(), 20000);
        QVERIFY(!QFile::exists(token_file));
        QCOMPARE(settings_of_the_user(read_file(settings_path())),
                 settings_of_the_user(settings_before_));
        QVERIFY(access().poller().wait(10000));
        QVERIFY(!access().really_quit());
        QVERIFY(access().tray().isVisible());
    }

    // Out of contact, for a reason that starts with `reason`: the bar above the tabs, the tray's
    // struck-through grey badge without blinking, the window icon alike, the server time marked
    // as old. The tree stays as it was.
    void expect_out_of_contact(const QString& reason, const QStringList& rows)
    {
        const QString bar = access().contact_bar().text();
        const QString tooltip = access().tray().toolTip();
        QVERIFY(access().contact_bar().isVisible());
        const QRegularExpression bar_form(
            u"^Ingen kontakt med servern sedan (\\d\\d:\\d\\d:\\d\\d): (.+)\\. Visar senast kända läge\\.$"_s);
        const QRegularExpressionMatch in_bar = bar_form.match(bar);
        QVERIFY2(in_bar.hasMatch(), qPrintable(bar));
        QVERIFY2(in_bar.captured(2).startsWith(reason), qPrintable(bar));
        QCOMPARE(tooltip, u"Korvel – ingen kontakt med servern sedan "_s + in_bar.captured(1)
                              + u"\n"_s + in_bar.captured(2));
        QVERIFY(same_icon(access().tray().icon(), no_contact_icon()));
        QVERIFY(same_icon(window_->windowIcon(), no_contact_icon()));
        QVERIFY(!KorvelTrayAccess::timer(access().tray()).isActive());
        QVERIFY2(access().server_time_text().endsWith(u" (inaktuell)"_s),
                 qPrintable(access().server_time_text()));
        QVERIFY(!access().server_time_current());
        QCOMPARE(rows_of(access().model()), rows);
    }

    // The server goes away and comes back on the same port: the failure shows while it is
    // away, the program is out of contact at once and says so once, and polling finds the
    // server again at its own interval, without a wake-up, and everything is current again.
    void a_server_that_goes_away_and_comes_back()
    {
        constexpr int INTERVAL = 5;
        QSignalSpy notices(&access().tray(), &KorvelTray::notice_shown);
        QVERIFY(KorvelTrayAccess::timer(access().tray()).isActive()); // the demo has alarms
        QVERIFY(!access().contact_bar().isVisible());
        const QStringList rows_before = rows_of(access().model());
        access().poller().set_interval(INTERVAL);
        const int port = sim_->server.port();
        sim_->server.stop();
        int errors_before = errors_;
        access().poller().refresh_now();
        QVERIFY(failed_once_more(errors_before));
        const QString shown = window_->statusBar()->currentMessage();
        QVERIFY2(shown.startsWith(NO_ANSWER) && shown.size() > NO_ANSWER.size(), qPrintable(shown));
        QVERIFY(access().poller().isRunning());
        expect_out_of_contact(u"Kan inte nå servern: "_s, rows_before);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), u"Korvel: ingen kontakt med servern"_s);
        QVERIFY(notices[0][1].toString().startsWith(u"Kan inte nå servern: "_s));

        // Failing again says nothing new.
        errors_before = errors_;
        access().poller().refresh_now();
        QVERIFY(failed_once_more(errors_before));
        expect_out_of_contact(u"Kan inte nå servern: "_s, rows_before);
        QCOMPARE(notices.size(), 1);

        rename_first_check(sim_->server, "tillbaka");
        sim_->server.start();
        QCOMPARE(sim_->server.port(), port);
        const int trees_before = trees_;
        QVERIFY(QTest::qWaitFor([&] { return trees_ > trees_before; }, (INTERVAL + 10) * 1000));
        QVERIFY(rows_of(access().model()).join(u'\n').contains(u"tillbaka"_s));
        QVERIFY(access().poller().isRunning());
        QVERIFY(!access().contact_bar().isVisible());
        QVERIFY2(access().tray().toolTip().startsWith(u"Korvel – CRITICAL: "_s),
                 qPrintable(access().tray().toolTip()));
        QVERIFY(KorvelTrayAccess::timer(access().tray()).isActive());
        QVERIFY(!same_icon(window_->windowIcon(), no_contact_icon()));
        QVERIFY(access().server_time_current());
        QVERIFY(!access().server_time_text().contains(u"inaktuell"_s));
        QCOMPARE(notices.size(), 2);
        QCOMPARE(notices[1][0].toString(), u"Korvel: kontakten med servern är tillbaka"_s);
        expect_files_untouched();
    }

    // A status call that drips and never ends: the poller reports nothing, and the window's
    // own clock puts the program out of contact once a working poller would have succeeded
    // again (twice the interval of 5 s and the idle limit of 10 s).
    void a_stalled_poll_is_out_of_contact_by_the_clock()
    {
        QCOMPARE(access().contact_timer().interval(), 1000);
        QVERIFY(access().contact_timer().isActive());
        access().poller().set_interval(5);
        const QStringList rows_before = rows_of(access().model());
        sim::Fault drip =
            test::answer_fault("GET", "/api/status", 200, "{" + std::string(2000, ' ') + "}");
        drip.trickle_ms = 200;
        sim_->server.add_fault(drip);
        const std::size_t calls = sim_->server.requests_to("/api/status").size();
        const int errors_before = errors_;
        access().poller().refresh_now();
        QTRY_VERIFY(sim_->server.requests_to("/api/status").size() > calls);

        const Moment now = Moment::now();
        access().check_contact(Moment{now.steady + std::chrono::seconds(15), now.wall});
        QVERIFY(!access().contact_bar().isVisible());
        access().check_contact(Moment{now.steady + std::chrono::seconds(21), now.wall});
        expect_out_of_contact(u"servern har inte svarat på över 20 s"_s, rows_before);
        QCOMPARE(errors_, errors_before);
        QCOMPARE(window_->statusBar()->currentMessage(), QString());
    }
};

} // namespace korvel

QTEST_MAIN(korvel::TestFaults)
#include "tst_faults.moc"
