// The program on duty: the real window and its poller on their own clock, at the shortest
// interval the settings allow, against the stand-in server's faults. Nothing here forces a
// poll; what counts is what the tray, the window's bar, the server time and the notices say
// over time.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QtTest>

#include "core/contact.h"
#include "core/icons.h"
#include "core/settings.h"
#include "support/loop_watch.h"
#include "support/main_window_access.h"
#include "support/process_status.h"
#include "support/saved_files.h"
#include "support/sim_fixture.h"
#include "support/tray_access.h"
#include "ui/app.h"
#include "ui/login_dialog.h"
#include "ui/main_window.h"
#include "ui/tray.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

using Access = MainWindowAccess;

constexpr int INTERVAL_S = 5; // the shortest the settings allow
constexpr int INTERVAL_MS = INTERVAL_S * 1000;
const int ALLOWANCE_MS = static_cast<int>(contact_allowance(INTERVAL_S).count());
// What a poll against the stand-in server on loopback may take on a busy machine.
constexpr int POLL_MS = 3000;

// The state of the window and the tray, sampled on the clock: whether the program says it is
// out of contact, and whether all its places say the same.
class DutyWatch final : public QObject {
public:
    explicit DutyWatch(MainWindow& window) : window_(window)
    {
        clock_.start();
        connect(&Access{window}.tray(), &KorvelTray::notice_shown, this,
                [this](const QString& title, const QString& text) {
                    notices.push_back({clock_.elapsed(), title, text});
                });
        connect(&Access{window}.poller(), &PollerThread::poll_succeeded, this,
                [this] { last_success_ms = clock_.elapsed(); });
        sampler_.setInterval(50);
        connect(&sampler_, &QTimer::timeout, this, &DutyWatch::sample);
        sampler_.start();
        sample();
    }

    struct Notice {
        qint64 at_ms;
        QString title;
        QString text;
    };
    struct Change {
        qint64 at_ms;
        bool lost;
    };

    qint64 now_ms() const { return clock_.elapsed(); }
    bool lost() const { return lost_; }

    std::vector<Notice> notices;
    std::vector<Change> changes;
    qint64 last_success_ms = -1;
    QStringList disagreements; // moments at which the places said different things

private:
    void sample()
    {
        const Access access{window_};
        const bool bar = !access.contact_bar().isHidden();
        const bool tray_grey = access.tray().icon().cacheKey() == no_contact_icon().cacheKey();
        const bool time_stale = !access.server_time_current();
        const bool marked = access.server_time_text().endsWith(u" (inaktuell)"_s);
        const bool has_time = !access.server_time_text().isEmpty();
        if (bar != tray_grey || bar != time_stale || (has_time && bar != marked)) {
            disagreements << u"%1 ms: bar %2, tray %3, time %4 \"%5\""_s.arg(clock_.elapsed())
                                 .arg(bar)
                                 .arg(tray_grey)
                                 .arg(time_stale)
                                 .arg(access.server_time_text());
        }
        if (bar != lost_) {
            lost_ = bar;
            changes.push_back({clock_.elapsed(), bar});
        }
    }

    MainWindow& window_;
    QElapsedTimer clock_;
    QTimer sampler_;
    bool lost_ = false;
};

bool wait_for(const std::function<bool()>& done, int limit_ms)
{
    return QTest::qWaitFor(done, limit_ms);
}

QStringList titles(const std::vector<DutyWatch::Notice>& notices)
{
    QStringList list;
    for (const auto& notice : notices) {
        list << notice.title;
    }
    return list;
}

enum class Disturbance {
    Outage,            // the server away for two polls, back with the same estate
    Restart,           // stopped and started again at once, keeping its tokens
    RestartForgetting, // the same, but every token is gone
    StalledStatus,     // one status call that trickles for longer than the allowance
    OutageWithAlarms,  // away, and back with new alarms
};

} // namespace

class TestOnDuty : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::SimFixture> sim_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<DutyWatch> watch_;

    Access access() { return Access{*window_}; }

    // The window on duty against `base_url` with a token of `user`, its first tree shown.
    void open(const std::string& base_url, const std::string& token)
    {
        QVERIFY(set_server_url(QString::fromStdString(base_url)));
        QVERIFY(set_refresh_seconds(INTERVAL_S));
        QVERIFY(save_token(QString::fromStdString(token), QString::fromStdString(base_url)));
        window_ = std::make_unique<MainWindow>(
            std::make_shared<KorvelClient>(base_url, token),
            json{{"username", "operator"}, {"roles", json::array({"operator"})}});
        watch_ = std::make_unique<DutyWatch>(*window_);
        window_->show();
        QVERIFY(wait_for([this] { return access().model().rowCount() > 0; }, 60000));
        QVERIFY(wait_for([this] { return watch_->last_success_ms >= 0; }, 10000));
    }

    // Every place said the same at every moment.
    void expect_agreement()
    {
        QVERIFY2(watch_->disagreements.isEmpty(),
                 qPrintable(watch_->disagreements.mid(0, 5).join(u'\n')));
    }

    // Waits out one whole poll after now: in contact again, and stays so.
    void expect_in_contact_after_a_poll()
    {
        const qint64 from = watch_->now_ms();
        QVERIFY(wait_for([&] { return watch_->last_success_ms > from; }, INTERVAL_MS + POLL_MS));
        QVERIFY(!watch_->lost());
        QVERIFY(access().contact_bar().isHidden());
        QVERIFY(!access().server_time_text().endsWith(u"(inaktuell)"_s));
        // Nor does the status bar still speak of the failure.
        QVERIFY2(!window_->statusBar()->currentMessage().startsWith(u"Fel: "_s),
                 qPrintable(window_->statusBar()->currentMessage()));
    }

private slots:
    void initTestCase() { test::name_as_program(); }

    void cleanup()
    {
        watch_.reset();
        window_.reset();
        sim_.reset();
    }

    // An estate that does not change, for three times the allowance: never out of contact,
    // the tray blinks over the demo's live alarms, and nothing is announced.
    void quiet_estate_stays_in_contact()
    {
        sim_ = std::make_unique<test::SimFixture>();
        open(sim_->base_url(), sim_->token("operator"));
        const qsizetype polls_before = sim_->server.requests_to("/api/status").size();
        const int span_ms = qEnvironmentVariableIntValue("KORVEL_QUIET_SECONDS") > 0
                                ? qEnvironmentVariableIntValue("KORVEL_QUIET_SECONDS") * 1000
                                : 3 * ALLOWANCE_MS;
        wait_for([&] { return watch_->lost(); }, span_ms);
        if (!watch_->changes.empty()) {
            QFAIL(qPrintable(u"out of contact at %1 ms: %2"_s.arg(watch_->changes.front().at_ms)
                                 .arg(access().contact_bar().text())));
        }
        QVERIFY2(watch_->notices.empty(), qPrintable(titles(watch_->notices).join(u", "_s)));
        expect_agreement();
        // It went on polling at its interval, and nothing changed, so no tree was redrawn.
        const qsizetype polls = sim_->server.requests_to("/api/status").size() - polls_before;
        QVERIFY2(polls >= span_ms / (INTERVAL_MS + POLL_MS), qPrintable(QString::number(polls)));
        QVERIFY(access().tray().icon().cacheKey() != no_contact_icon().cacheKey());
        QVERIFY(KorvelTrayAccess::timer(access().tray()).isActive()); // blinking
        QVERIFY(access().server_time_current());
    }

    void disturbances_data()
    {
        QTest::addColumn<int>("disturbance_row");
        for (const auto& [name, disturbance] :
             {std::pair{"outage", Disturbance::Outage},
              {"restart", Disturbance::Restart},
              {"restart forgetting tokens", Disturbance::RestartForgetting},
              {"stalled status", Disturbance::StalledStatus},
              {"outage with new alarms", Disturbance::OutageWithAlarms}}) {
            QTest::newRow(name) << static_cast<int>(disturbance);
        }
    }

    // Each disturbance: out of contact once, said once; in contact again within one interval
    // of the server's return, said once, and never a notice hidden by another.
    void disturbances()
    {
        QFETCH(int, disturbance_row);
        const auto disturbance = static_cast<Disturbance>(disturbance_row);
        sim_ = std::make_unique<test::SimFixture>();
        open(sim_->base_url(), sim_->token("operator"));
        sim::Server& server = sim_->server;
        QSignalSpy errors(&access().poller(), &PollerThread::poll_error);
        QSignalSpy clicked(&access().tray(), &KorvelTray::notice_clicked);
        QString reason = u"Kan inte nå servern: "_s;
        qint64 back_at = 0;

        switch (disturbance) {
        case Disturbance::Outage:
        case Disturbance::OutageWithAlarms:
        case Disturbance::Restart:
            server.stop();
            QVERIFY(wait_for([&] { return watch_->lost(); }, INTERVAL_MS + POLL_MS));
            if (disturbance == Disturbance::OutageWithAlarms) {
                server.take_down_hosts(50);
            }
            if (disturbance != Disturbance::Restart) {
                QVERIFY(wait_for([&] { return errors.size() >= 2; }, INTERVAL_MS + POLL_MS));
            }
            server.start();
            back_at = watch_->now_ms();
            break;
        case Disturbance::RestartForgetting:
            server.stop();
            server.revoke_all_tokens();
            server.start();
            back_at = watch_->now_ms();
            reason = u"Inloggningen har gått ut"_s;
            break;
        case Disturbance::StalledStatus: {
            sim::Fault stall;
            stall.method = "GET";
            stall.path = "/api/status";
            stall.kind = sim::FaultKind::Delay;
            stall.stall_ms = ALLOWANCE_MS + 2 * INTERVAL_MS;
            server.add_fault(stall);
            reason = u"servern har inte svarat på över 20 s"_s;
            const qint64 success = watch_->last_success_ms;
            QVERIFY(wait_for([&] { return watch_->lost(); }, ALLOWANCE_MS + INTERVAL_MS));
            // By the clock, once a working poller would have succeeded; not before.
            const qint64 late = watch_->changes.back().at_ms - watch_->last_success_ms;
            QVERIFY2(watch_->last_success_ms == success, "a poll succeeded during the stall");
            QVERIFY2(late > ALLOWANCE_MS && late <= ALLOWANCE_MS + 1500,
                     qPrintable(QString::number(late)));
            QVERIFY(errors.isEmpty());
            // The stalled call ends by itself: that is the server's return.
            QVERIFY(wait_for([&] { return !watch_->lost(); }, 3 * INTERVAL_MS + POLL_MS));
            break;
        }
        }

        QVERIFY(wait_for([&] { return watch_->changes.size() >= 1; }, INTERVAL_MS + POLL_MS));
        QVERIFY2(access().contact_bar().text().contains(reason) || !watch_->lost()
                     || disturbance == Disturbance::StalledStatus,
                 qPrintable(access().contact_bar().text()));

        if (disturbance == Disturbance::RestartForgetting) {
            // The login ran out: the bar offers a new one, prefilled with the same user.
            QVERIFY(
                wait_for([&] { return !access().login_bar().isHidden(); }, INTERVAL_MS + POLL_MS));
            QVERIFY(watch_->lost());
            QVERIFY(!load_token());
            access().login_bar().findChild<QPushButton*>(u"login_again"_s)->click();
            LoginDialog* dialog = access().login_dialog();
            QVERIFY(dialog != nullptr);
            QCOMPARE(LoginDialogAccess::username(*dialog)->text(), u"operator"_s);
            LoginDialogAccess::password(*dialog)->setText(u"operator-demo"_s);
            back_at = watch_->now_ms();
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        }

        if (disturbance != Disturbance::StalledStatus) {
            QVERIFY(wait_for([&] { return !watch_->lost(); }, INTERVAL_MS + POLL_MS));
            const qint64 took = watch_->changes.back().at_ms - back_at;
            QVERIFY2(took <= INTERVAL_MS + POLL_MS, qPrintable(QString::number(took)));
        }
        expect_in_contact_after_a_poll();
        QCOMPARE(watch_->changes.size(), std::size_t(2));
        expect_agreement();

        // One notice each way, the second never within the first one's time on screen
        // unless it carries it.
        const QStringList shown = titles(watch_->notices);
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown[0] == u"Korvel: ingen kontakt med servern"_s, qPrintable(shown[0]));
        QVERIFY2(watch_->notices[0].text.startsWith(reason), qPrintable(watch_->notices[0].text));
        if (disturbance != Disturbance::OutageWithAlarms) {
            QCOMPARE(shown[1], u"Korvel: kontakten med servern är tillbaka"_s);
            return;
        }
        const QRegularExpressionMatch both =
            QRegularExpression(u"^Korvel: kontakten är tillbaka · (\\d+) nya larm$"_s)
                .match(shown[1]);
        QVERIFY2(both.hasMatch(), qPrintable(shown[1]));
        const QStringList lines = watch_->notices[1].text.split(u'\n');
        QVERIFY(lines.size() >= 1 && lines.size() <= 6);
        QVERIFY2(lines[0].endsWith(u": CRITICAL"_s), qPrintable(lines[0]));
        // A click on it opens the problem list with exactly those rows selected.
        emit access().tray().messageClicked();
        QCOMPARE(clicked.size(), 1);
        const QStringList keys = clicked[0][0].toStringList();
        QCOMPARE(keys.size(), both.captured(1).toInt());
        QCOMPARE(access().tabs().currentWidget(), &access().problem_tab());
        QStringList selected;
        for (const QModelIndex& index : access().problem_view().selectionModel()->selectedRows()) {
            selected << index.data(ROLE_KEY).toString();
        }
        selected.sort();
        QStringList expected = keys;
        expected.sort();
        QCOMPARE(selected, expected);
    }

    void start_with_the_server_away_data()
    {
        QTest::addColumn<bool>("token_kept");
        QTest::newRow("back with the token") << true;
        QTest::newRow("back, refusing the token") << false;
    }

    // The login dialog at start says why it waits and counts down to its next try; when the
    // server is back it logs in by itself and the window shows the tree, or it says that the
    // login has run out.
    void start_with_the_server_away()
    {
        QFETCH(bool, token_kept);
        const QUrl away(QString::fromStdString(test::unreachable_base_url()));
        sim::ServerOptions options;
        options.port = away.port();
        sim::Server server(options);
        const std::string token = token_kept ? server.issue_token("operator") : "kv_glomd";
        QVERIFY(set_server_url(away.toString()));
        QVERIFY(set_refresh_seconds(INTERVAL_S));
        QVERIFY(save_token(QString::fromStdString(token), away.toString()));

        QStringList texts; // what the reason said, each text once, in order
        QTimer look;
        look.setInterval(50);
        connect(&look, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<LoginDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                return;
            }
            const QString text = LoginDialogAccess::reason(*dialog)->text();
            if (texts.isEmpty() || texts.last() != text) {
                texts << text;
            }
            if (!server.running() && text.contains(u"om 2 s"_s)) {
                server.start(); // back, as the user waits
            }
            const bool refused = text == u"Inloggningen har gått ut – logga in igen."_s;
            if (refused && !dialog->property("seen").toBool()) {
                dialog->setProperty("seen", true);
                // It stays for the user; nothing more is tried.
                QTimer::singleShot(3000, dialog, &QDialog::reject);
            }
        });
        look.start();
        const std::optional<Connection> connection = detail::log_in();
        look.stop();
        server.stop();

        const QString joined = texts.join(u" | "_s);
        QVERIFY2(texts.size() >= 4, qPrintable(joined));
        QVERIFY2(texts[0].startsWith(u"Kan inte nå servern: "_s), qPrintable(joined));
        QVERIFY2(texts[0].endsWith(u"\nFörsöker igen om 5 s…"_s), qPrintable(joined));
        // Counting down under the same reason.
        QVERIFY2(texts[1].endsWith(u"\nFörsöker igen om 4 s…"_s), qPrintable(joined));
        QCOMPARE(texts[1].section(u'\n', 0, 0), texts[0].section(u'\n', 0, 0));
        if (!token_kept) {
            QVERIFY(!connection);
            QCOMPARE(texts.last(), u"Inloggningen har gått ut – logga in igen."_s);
            QVERIFY(!load_token());
            return;
        }
        QVERIFY2(connection, qPrintable(joined));
        QCOMPARE(connection->client->token, std::optional<std::string>(token));
        // What start-up does next: the window, whose poller shows the tree.
        server.start();
        window_ = std::make_unique<MainWindow>(connection->client, connection->user,
                                               connection->server_version);
        window_->show();
        QVERIFY(wait_for([this] { return access().model().rowCount() > 0; }, 30000));
        server.stop();
    }

    // Five minutes at the shortest interval against a server of its own process that changes
    // its estate at some polls and not at others, with one outage in the middle: contact is
    // lost and regained exactly once, memory and threads end where they began, and the event
    // loop never stalls past 100 ms.
    void soak()
    {
        const int seconds = qEnvironmentVariableIntValue("KORVEL_SOAK_SECONDS") > 0
                                ? qEnvironmentVariableIntValue("KORVEL_SOAK_SECONDS")
                                : 300;
        const QString tokens = QDir::temp().filePath(u"sim-tokens"_s);
        QProcess server;
        const auto start_server = [&](const QString& port) {
            server.setProgram(QStringLiteral(KORVEL_SIM_PROGRAM));
            // A change every 7 s: polls 5 s apart see one at some polls and none at others.
            server.setArguments(
                {u"--port"_s, port, u"--advance-seconds"_s, u"7"_s, u"--token-file"_s, tokens});
            server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            server.start();
            QVERIFY(server.waitForStarted());
        };
        start_server(u"0"_s);
        QString output;
        QVERIFY(wait_for(
            [&] {
                output += QString::fromUtf8(server.readAllStandardOutput());
                return output.contains(u"Demoanvändare"_s);
            },
            10000));
        const QString base_url =
            QRegularExpression(u"http://127\\.0\\.0\\.1:\\d+"_s).match(output).captured(0);
        QVERIFY(!base_url.isEmpty());
        // A login over the wire, so that the server writes the token to its file.
        KorvelClient login(base_url.toStdString());
        login.login("operator", "operator-demo");
        QVERIFY(login.token);

        test::LoopWatch loop;
        open(base_url.toStdString(), *login.token);
        if (QTest::currentTestFailed()) {
            return;
        }
        const qint64 middle = watch_->now_ms() + seconds * 500LL;
        const qint64 end = watch_->now_ms() + seconds * 1000LL;
        // Warmed up: caches and the pools of the libraries are at their size.
        QVERIFY(wait_for([&] { return watch_->now_ms() > 30000; }, 40000));
        const long long rss_kb = test::process_status("VmRSS");
        const long long threads = test::process_status("Threads");

        QVERIFY(wait_for([&] { return watch_->now_ms() > middle; }, seconds * 1000));
        server.terminate();
        QVERIFY(server.waitForFinished(10000));
        QVERIFY(wait_for([&] { return watch_->lost(); }, INTERVAL_MS + POLL_MS));
        // Away for three polls.
        QVERIFY(
            wait_for([&] { return watch_->now_ms() > middle + 3 * INTERVAL_MS; }, 4 * INTERVAL_MS));
        start_server(QString::number(QUrl(base_url).port()));
        QVERIFY(wait_for([&] { return !watch_->lost(); }, INTERVAL_MS + 2 * POLL_MS));
        QVERIFY(wait_for([&] { return watch_->now_ms() > end; }, seconds * 1000));

        server.terminate();
        server.waitForFinished(10000);
        QCOMPARE(watch_->changes.size(), std::size_t(2));
        QVERIFY(watch_->changes[0].lost && !watch_->changes[1].lost);
        expect_agreement();
        QCOMPARE(titles(watch_->notices).filter(u"ingen kontakt"_s).size(), 1);
        QCOMPARE(titles(watch_->notices).filter(u"tillbaka"_s).size(), 1);
        const long long rss_end = test::process_status("VmRSS");
        const long long threads_end = test::process_status("Threads");
        qInfo("memory %lld kB → %lld kB, threads %lld → %lld, longest stall %lld ms (%lld ms "
              "with the waits for a processor)",
              rss_kb, rss_end, threads, threads_end, loop.longest_busy_ms(), loop.longest_ms());
        QVERIFY2(rss_end <= rss_kb + std::max(3072LL, rss_kb / 20),
                 qPrintable(u"%1 kB → %2 kB"_s.arg(rss_kb).arg(rss_end)));
        QVERIFY2(threads_end <= threads + 1,
                 qPrintable(u"%1 → %2 threads"_s.arg(threads).arg(threads_end)));
        QVERIFY2(loop.longest_busy_ms() <= 100,
                 qPrintable(QString::number(loop.longest_busy_ms())));
    }
};

} // namespace korvel

QTEST_MAIN(korvel::TestOnDuty)
#include "tst_on_duty.moc"
