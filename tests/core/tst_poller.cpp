// The poller against the stand-in server over real HTTP: cycles, wake-ups, stop and failures.

#include <atomic>
#include <memory>
#include <thread>

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QtTest>

#include "core/poller.h"
#include "support/faults.h"
#include "support/poller_thread_access.h"
#include "support/sim_fixture.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

constexpr int LONG_INTERVAL = 1000; // seconds: no cycle starts by the clock during a test

const QString STATUS = u"status"_s;
const QString TREE = u"tree"_s;
const QString AUTH = u"auth"_s;
const QString SUCCEEDED = u"ok"_s;

// Writes down what reaches the GUI thread, in arrival order, as the main window would see it.
class Recorder {
public:
    explicit Recorder(PollerThread& poller)
    {
        const auto payload_event = [this](const QString& name) {
            return [this, name](const Payload& payload) {
                events << (payload && payload->is_object() ? name : name + u"?"_s);
            };
        };
        QObject::connect(
            &poller, &PollerThread::status_ready, &context_,
            [this](const StatusDigestPtr& digest) {
                events << (digest ? STATUS : STATUS + u"?"_s);
            },
            Qt::QueuedConnection);
        QObject::connect(
            &poller, &PollerThread::tree_ready, &context_,
            [&poller, tree_event = payload_event(TREE)] {
                std::optional<PreparedTree> tree = poller.take_tree();
                tree_event(tree && tree->records && tree->update.rows
                               ? std::make_shared<const json>(json::object())
                               : Payload());
            },
            Qt::QueuedConnection);
        QObject::connect(
            &poller, &PollerThread::poll_error, &context_,
            [this](const QString& message) { events << u"error: "_s + message; },
            Qt::QueuedConnection);
        QObject::connect(
            &poller, &PollerThread::auth_lost, &context_, [this] { events << AUTH; },
            Qt::QueuedConnection);
        QObject::connect(
            &poller, &PollerThread::poll_succeeded, &context_, [this] { events << SUCCEEDED; },
            Qt::QueuedConnection);
    }

    QStringList events;

private:
    QObject context_;
};

sim::Fault status_on(const std::string& path, int status)
{
    return test::answer_fault("", path, status, R"({"error": "Trasigt"})");
}

} // namespace

class TestPoller : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::SimFixture> sim_;
    std::string token_;

    std::unique_ptr<PollerThread> make_poller(int interval = LONG_INTERVAL)
    {
        return std::make_unique<PollerThread>(
            std::make_unique<KorvelClient>(sim_->base_url(), token_), interval);
    }

    qsizetype calls_to(const std::string& path) const
    {
        return sim_->server.requests_to(path).size();
    }

private slots:
    void init()
    {
        sim_ = std::make_unique<test::SimFixture>();
        token_ = sim_->token("viewer");
    }

    void cleanup() { sim_.reset(); }

    void interval_is_never_below_five_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("expected");
        QTest::newRow("3") << 3 << 5;
        QTest::newRow("-1") << -1 << 5;
        QTest::newRow("5") << 5 << 5;
        QTest::newRow("15") << 15 << 15;
        QTest::newRow("1000") << 1000 << 1000;
    }

    void interval_is_never_below_five()
    {
        QFETCH(int, given);
        QFETCH(int, expected);
        QCOMPARE(make_poller(given)->interval(), expected);
        const auto poller = make_poller(30);
        poller->set_interval(given);
        QCOMPARE(poller->interval(), expected);
    }

    void default_interval_is_fifteen()
    {
        const PollerThread poller(std::make_unique<KorvelClient>(sim_->base_url(), token_));
        QCOMPARE(poller.interval(), 15);
    }

    // The first cycle runs at once, a wake-up during the wait starts the next one, and a stop
    // during the wait ends the thread without another.
    void cycles_on_start_and_on_wakeup_then_stop_in_wait()
    {
        const auto poller = make_poller();
        Recorder recorder(*poller);
        poller->start();
        QTRY_COMPARE(recorder.events, (QStringList{STATUS, TREE, SUCCEEDED}));

        poller->refresh_now();
        QTRY_COMPARE(recorder.events,
                     (QStringList{STATUS, TREE, SUCCEEDED, STATUS, TREE, SUCCEEDED}));

        poller->stop();
        QVERIFY(poller->wait(10000));
        QCoreApplication::processEvents();
        QCOMPARE(recorder.events.size(), 6);
        QCOMPARE(calls_to("/api/status"), 2);
        QCOMPARE(calls_to("/api/tree/status"), 2);
    }

    // Wake-ups during a cycle give one more cycle and no more: the cycle after that waits for
    // the interval, where a wake-up left over would start it at once.
    void wakeups_during_a_cycle_give_one_more_cycle()
    {
        constexpr int INTERVAL_MS = 5000; // the shortest
        sim_->server.add_fault(test::delay_fault("", "/api/status", 1500));
        const auto poller = make_poller(INTERVAL_MS / 1000);
        Recorder recorder(*poller);
        poller->start();
        QTRY_VERIFY_WITH_TIMEOUT(calls_to("/api/status") == 1, 10000); // in flight
        QElapsedTimer since_wakeups;
        since_wakeups.start();
        poller->refresh_now();
        poller->refresh_now();
        poller->refresh_now();
        // The second tree may replace the first before the GUI thread takes it.
        QTRY_COMPARE(calls_to("/api/tree/status"), 2);
        QTRY_COMPARE(recorder.events.count(STATUS), 2);
        QCOMPARE(recorder.events.mid(0, 3), (QStringList{STATUS, TREE, SUCCEEDED}));

        // The third cycle's request comes in any case, by the clock at the latest. Its wait
        // began after the wake-ups, so it cannot come sooner than the interval after them.
        QTRY_VERIFY_WITH_TIMEOUT(calls_to("/api/status") == 3, 4 * INTERVAL_MS);
        QVERIFY2(since_wakeups.elapsed() >= INTERVAL_MS,
                 qPrintable(u"third cycle after %1 ms"_s.arg(since_wakeups.elapsed())));
        // Status payloads are never dropped; a tree may be, when a newer one replaces it.
        QTRY_COMPARE(recorder.events.count(STATUS), 3);
        poller->stop();
        QVERIFY(poller->wait(10000));
        QCOMPARE(calls_to("/api/status"), 3);
        QCOMPARE(calls_to("/api/tree/status"), 3);
    }

    // While nobody takes the trees, only the newest is held and it is announced once; it
    // starts from the last tree taken (none yet).
    void trees_not_taken_are_replaced_by_the_newest()
    {
        const auto poller = make_poller();
        int announced = 0;
        QObject::connect(poller.get(), &PollerThread::tree_ready, poller.get(),
                         [&] { ++announced; });
        poller->start();
        QTRY_VERIFY_WITH_TIMEOUT(calls_to("/api/tree/status") == 1, 10000);
        poller->refresh_now();
        QTRY_VERIFY_WITH_TIMEOUT(calls_to("/api/tree/status") == 2, 10000);
        poller->stop();
        QVERIFY(poller->wait(10000));
        QCoreApplication::processEvents();
        QCOMPARE(announced, 1);
        std::optional<PreparedTree> tree = poller->take_tree();
        QVERIFY(tree && tree->records && tree->update.rows);
        QVERIFY(!tree->update.base);
        QVERIFY(!poller->take_tree());
    }

    // The same tree answer again is neither decoded nor handed over: nothing it shows changed.
    // A changed one is, from the last tree handed over; after refresh_now the next one is,
    // changed or not; a refused answer changes nothing.
    void an_unchanged_tree_answer_is_handed_over_once()
    {
        const auto poller = make_poller(); // not started: the cycles run here
        const PollerThreadAccess access{*poller};
        int announced = 0;
        QObject::connect(poller.get(), &PollerThread::tree_ready, poller.get(),
                         [&] { ++announced; });
        const std::string one = R"({"groups": [{"id": 1, "name": "A"}]})";
        const std::string two = R"({"groups": [{"id": 1, "name": "B"}]})";

        access.hand_over(RawAnswer{200, one});
        QCOMPARE(announced, 1);
        const std::optional<PreparedTree> first = poller->take_tree();
        QVERIFY(first && first->records);
        access.hand_over(RawAnswer{200, one});
        QCOMPARE(announced, 1);
        QVERIFY(!poller->take_tree());

        access.hand_over(RawAnswer{200, two});
        QCOMPARE(announced, 2);
        const std::optional<PreparedTree> second = poller->take_tree();
        QVERIFY(second && second->update.base == first->update.rows);
        QCOMPARE(second->update.rows->rows.at(0).name, u"B"_s);
        QVERIFY(!second->update.edit.empty());

        poller->refresh_now();
        access.hand_over(RawAnswer{200, two});
        QCOMPARE(announced, 3);
        const std::optional<PreparedTree> again = poller->take_tree();
        QVERIFY(again && again->update.base == second->update.rows && again->records);
        QVERIFY(again->update.edit.empty());
        access.hand_over(RawAnswer{200, two});
        QCOMPARE(announced, 3);

        QVERIFY_THROWS_EXCEPTION(ApiError, access.hand_over(RawAnswer{200, "<html>"}));
        access.hand_over(RawAnswer{200, two});
        QCOMPARE(announced, 3);
        // A refresh asked for while the answer was refused is still owed.
        poller->refresh_now();
        QVERIFY_THROWS_EXCEPTION(ApiError, access.hand_over(RawAnswer{200, "<html>"}));
        access.hand_over(RawAnswer{200, two});
        QCOMPARE(announced, 4);
    }

    // What the window no longer shows is freed on the poller's thread, during its wait, once
    // the window has shown the next tree; the wait goes on.
    void released_trees_are_freed_on_the_poller_thread()
    {
        const auto poller = make_poller();
        Recorder recorder(*poller);
        poller->start();
        QTRY_COMPARE(recorder.events, (QStringList{STATUS, TREE, SUCCEEDED}));

        std::atomic<bool> freed{false};
        std::atomic<bool> on_this_thread{true};
        const std::thread::id here = std::this_thread::get_id();
        poller->release(std::shared_ptr<const void>(new int(1), [&](const void* object) {
            on_this_thread.store(std::this_thread::get_id() == here);
            delete static_cast<const int*>(object);
            freed.store(true);
        }));
        QVERIFY(!freed.load());
        poller->tree_shown();
        QTRY_VERIFY(freed.load());
        QVERIFY(!on_this_thread.load());
        QCOMPARE(calls_to("/api/tree/status"), 1); // no cycle for it
        QVERIFY(poller->isRunning());

        poller->stop();
        QVERIFY(poller->wait(10000));
        QCOMPARE(calls_to("/api/tree/status"), 1);
    }

    void stop_during_the_status_call_lets_the_cycle_finish()
    {
        sim_->server.add_fault(test::delay_fault("", "/api/status", 1000));
        const auto poller = make_poller();
        Recorder recorder(*poller);
        poller->start();
        QTRY_VERIFY_WITH_TIMEOUT(calls_to("/api/status") == 1, 10000); // in flight
        poller->stop();
        QVERIFY(poller->wait(10000));
        QCoreApplication::processEvents();
        QCOMPARE(recorder.events, (QStringList{STATUS, TREE, SUCCEEDED}));
        QCOMPARE(calls_to("/api/status"), 1);
        QCOMPARE(calls_to("/api/tree/status"), 1);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("first_cycle");
        QTest::addColumn<bool>("goes_on");
        const QString error = u"error: Trasigt"_s;
        QTest::newRow("status 500") << u"/api/status"_s << 500 << QStringList{error} << true;
        QTest::newRow("tree 500") << u"/api/tree/status"_s << 500 << QStringList{STATUS, error}
                                  << true;
        QTest::newRow("tree 404") << u"/api/tree/status"_s << 404 << QStringList{STATUS, error}
                                  << true;
        QTest::newRow("status 401") << u"/api/status"_s << 401 << QStringList{AUTH} << false;
        QTest::newRow("tree 401") << u"/api/tree/status"_s << 401 << QStringList{STATUS, AUTH}
                                  << false;
    }

    // A cycle whose two answers arrived has succeeded, also when its tree is unchanged and
    // so not handed over.
    void an_unchanged_tree_is_a_poll_that_succeeded()
    {
        const auto poller = make_poller();
        Recorder recorder(*poller);
        poller->start();
        QTRY_COMPARE(recorder.events, (QStringList{STATUS, TREE, SUCCEEDED}));
        PollerThreadAccess{*poller}.wakeup().set(); // a cycle as the clock starts it
        QTRY_COMPARE(recorder.events, (QStringList{STATUS, TREE, SUCCEEDED, STATUS, SUCCEEDED}));
        poller->stop();
        QVERIFY(poller->wait(10000));
    }

    // A failed call is reported and polling goes on; a lost login ends the thread at once.
    void failures()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QStringList, first_cycle);
        QFETCH(bool, goes_on);
        sim_->server.add_fault(status_on(path.toStdString(), status));
        const auto poller = make_poller();
        Recorder recorder(*poller);
        poller->start();
        QTRY_COMPARE(recorder.events, first_cycle);

        if (goes_on) {
            poller->refresh_now();
            const QStringList two_cycles = first_cycle + QStringList{STATUS, TREE, SUCCEEDED};
            QTRY_COMPARE(recorder.events, two_cycles);
            QVERIFY(poller->isRunning());
        } else {
            QVERIFY(poller->wait(10000));
            QCOMPARE(calls_to("/api/status"), 1);
            QCOMPARE(calls_to("/api/tree/status"), path == u"/api/status"_s ? 0 : 1);
            QCoreApplication::processEvents();
            QCOMPARE(recorder.events, first_cycle);
        }
    }

    // Going away while the server stalls a call cuts the call short, reports nothing and
    // starts no further call.
    void destruction_aborts_a_call_in_flight()
    {
        sim_->server.add_fault(test::delay_fault("", "/api/status", 8000));
        auto poller = make_poller();
        Recorder recorder(*poller);
        poller->start();
        QTRY_VERIFY_WITH_TIMEOUT(calls_to("/api/status") == 1, 10000); // in flight

        QElapsedTimer timer;
        timer.start();
        poller.reset();
        QVERIFY2(timer.elapsed() < 5000, "the stalled call was not cut short");
        QCoreApplication::processEvents();
        QCOMPARE(recorder.events, QStringList{});
        QCOMPARE(calls_to("/api/tree/status"), 0);
    }
};

} // namespace korvel

QTEST_GUILESS_MAIN(korvel::TestPoller)
#include "tst_poller.moc"
