// The program's own threads without Qt's event loop: the poller's loop with its wake-up event
// and atomics, the chart workers' registry, driven from std::threads against the stand-in
// server, and the overview's search, which shares the tree's rows among threads. Nothing here
// relies on Qt's queued hand-off, whose locks ThreadSanitizer cannot see, so a run under it
// (scripts/reliability) judges every access the program's code makes.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/background_call.h"
#include "core/overview_filter.h"
#include "core/poller.h"
#include "core/problem_model.h"
#include "core/tree_model.h"
#include "core/tree_update.h"
#include "support/estate.h"
#include "support/faults.h"
#include "support/poller_thread_access.h"
#include "support/sim_fixture.h"
#include "support/wait.h"

namespace korvel {

namespace {

using namespace std::chrono_literals;
using ::testing::Each;
using ::testing::StartsWith;

constexpr auto LIMIT = 20s;

// What the signals said, in order, written on whichever thread emitted them.
class Events {
public:
    void add(std::string event)
    {
        // Notified under the lock: a waiter that wakes may destroy the object at once.
        const std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }

    [[nodiscard]] bool wait_for(const std::function<bool(const std::vector<std::string>&)>& done)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, LIMIT, [&] { return done(events_); });
    }

    std::vector<std::string> all() const
    {
        const std::lock_guard lock(mutex_);
        return events_;
    }

    std::size_t count(const std::string& event) const
    {
        const std::lock_guard lock(mutex_);
        return std::size_t(std::count(events_.begin(), events_.end(), event));
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

void record(PollerThread& poller, Events& events)
{
    // Direct: the slot runs on the poller's loop thread, as no event loop runs here.
    QObject::connect(
        &poller, &PollerThread::status_ready, &poller,
        [&events](const StatusDigestPtr&) { events.add("status"); }, Qt::DirectConnection);
    QObject::connect(
        &poller, &PollerThread::tree_ready, &poller,
        [&events, &poller] { events.add(poller.take_tree() ? "tree" : "tree?"); },
        Qt::DirectConnection);
    QObject::connect(
        &poller, &PollerThread::poll_error, &poller,
        [&events](const QString& message) { events.add("error: " + message.toStdString()); },
        Qt::DirectConnection);
    QObject::connect(
        &poller, &PollerThread::auth_lost, &poller, [&events] { events.add("auth"); },
        Qt::DirectConnection);
}

sim::Fault stall(const std::string& path)
{
    sim::Fault fault = test::delay_fault("GET", path, 60'000);
    fault.once = false;
    return fault;
}

TEST(WakeEvent, SetFromAnotherThreadEndsAWaitAndStaysSet)
{
    WakeEvent event;
    EXPECT_FALSE(event.wait_for_ms(0));
    std::future<bool> woken =
        std::async(std::launch::async, [&] { return event.wait_for_ms(60'000); });
    event.set();
    ASSERT_EQ(woken.wait_for(LIMIT), std::future_status::ready);
    EXPECT_TRUE(woken.get());
    EXPECT_TRUE(event.is_set()); // waiting never clears
    event.clear();
    EXPECT_FALSE(event.is_set());
}

// Wake-ups and interval changes from several threads while the loop runs: every wake-up is
// served by a whole cycle, none starts a cycle of its own beyond that, and stop ends the loop.
TEST(PollerLoop, WakeUpsAndIntervalsFromOtherThreads)
{
    test::SimFixture sim;
    PollerThread poller(std::make_unique<KorvelClient>(sim.base_url(), sim.token("viewer")), 1000);
    Events events;
    record(poller, events);
    std::future<void> loop =
        std::async(std::launch::async, [&] { PollerThreadAccess{poller}.run(); });
    ASSERT_TRUE(events.wait_for([](const auto& all) { return all.size() == 2; }));

    constexpr int WAKERS = 3;
    constexpr int WAKES = 40;
    // How many events there were when each waker's last wake-up was asked for.
    std::vector<std::size_t> before_last_wake(WAKERS, 0);
    std::vector<std::thread> wakers;
    for (int n = 0; n < WAKERS; ++n) {
        wakers.emplace_back([&poller, &events, &before_last_wake, n] {
            for (int wake = 0; wake < WAKES; ++wake) {
                if (wake == WAKES - 1) {
                    before_last_wake[std::size_t(n)] = events.all().size();
                }
                poller.refresh_now();
                poller.set_interval(900 + n);
                EXPECT_GE(poller.interval(), 900);
            }
        });
    }
    for (std::thread& waker : wakers) {
        waker.join();
    }
    // The last wake-up brings a tree, even an unchanged one; a cycle that only repeats an
    // unchanged tree hands over none.
    const std::size_t last_wake =
        *std::max_element(before_last_wake.begin(), before_last_wake.end());
    const std::size_t trees_after_wakes = events.count("tree");
    ASSERT_TRUE(events.wait_for([&](const auto& all) {
        return std::find(all.begin() + std::ptrdiff_t(last_wake), all.end(), "tree") != all.end();
    }));
    poller.stop();
    ASSERT_EQ(loop.wait_for(LIMIT), std::future_status::ready);
    loop.get();

    const std::vector<std::string> all = events.all();
    EXPECT_LE(events.count("tree"), events.count("status"));
    EXPECT_EQ(events.count("status") + events.count("tree"), all.size())
        << "only status and tree were expected";
    EXPECT_LE(events.count("tree"), std::size_t(1 + WAKERS * WAKES));
    EXPECT_LE(events.count("tree"), trees_after_wakes + 2);
    EXPECT_GE(poller.interval(), 900);
    EXPECT_LE(poller.interval(), 900 + WAKERS - 1);
}

// The shutdown of the main window: stop, then the abort of the call in flight, from another
// thread. The loop ends at once and reports nothing of its own shutdown.
TEST(PollerLoop, StopAndAbortEndAStalledCall)
{
    test::SimFixture sim;
    sim.server.add_fault(stall("/api/status"));
    PollerThread poller(std::make_unique<KorvelClient>(sim.base_url(), sim.token("viewer")), 1000);
    Events events;
    record(poller, events);
    std::future<void> loop =
        std::async(std::launch::async, [&] { PollerThreadAccess{poller}.run(); });
    ASSERT_TRUE(
        test::wait_until([&] { return !sim.server.requests_to("/api/status").empty(); }, LIMIT));

    poller.stop();
    poller.abort_calls();
    ASSERT_EQ(loop.wait_for(LIMIT), std::future_status::ready);
    loop.get();
    EXPECT_TRUE(events.all().empty());
    EXPECT_TRUE(sim.server.requests_to("/api/tree/status").empty());
}

// The status answers worked out on the poller's thread and joined with the tree's records,
// while this thread, as the window's, takes the trees, reads their records as tooltips do and
// applies the digests to the problem list in the order they came.
TEST(PollerLoop, StatusWorkedOutWhileTheWindowReadsTheTree)
{
    test::SimFixture sim;
    sim.server.take_down_hosts(50);
    PollerThread poller(std::make_unique<KorvelClient>(sim.base_url(), sim.token("viewer")), 1000);
    std::mutex mutex;
    std::vector<StatusDigestPtr> digests;
    QObject::connect(
        &poller, &PollerThread::status_ready, &poller,
        [&](const StatusDigestPtr& digest) {
            const std::lock_guard lock(mutex);
            digests.push_back(digest);
        },
        Qt::DirectConnection);
    std::future<void> loop =
        std::async(std::launch::async, [&] { PollerThreadAccess{poller}.run(); });

    ProblemModel model;
    std::shared_ptr<const TreeRecords> records;
    std::shared_ptr<const TreeRows> tree_rows;
    std::shared_ptr<const ProblemRows> rows;
    constexpr int ANSWERS = 12;
    std::size_t next_row = 0;
    // One overview row's record at a time, as hovering makes them: each made on first use.
    const auto read_records = [&] {
        if (records && tree_rows && !tree_rows->rows.empty()) {
            (void)records->of(tree_rows->rows[next_row++ % tree_rows->rows.size()].target());
        }
    };
    for (int applied = 0; applied < ANSWERS;) {
        // The tooltips read the records while the poller works out the next answer.
        std::vector<StatusDigestPtr> taken;
        const auto deadline = std::chrono::steady_clock::now() + LIMIT;
        while (taken.empty() && std::chrono::steady_clock::now() < deadline) {
            read_records();
            const std::lock_guard lock(mutex);
            taken.swap(digests);
        }
        ASSERT_FALSE(taken.empty());
        if (std::optional<PreparedTree> tree = poller.take_tree()) {
            records = tree->records;
            tree_rows = tree->update.rows;
            next_row = 0;
            poller.tree_shown();
        }
        for (const StatusDigestPtr& digest : taken) {
            model.apply(*digest);
            rows = digest->rows ? digest->rows : rows;
            ++applied;
        }
        // Now and then other problems (and another tree); in between cycles whose tree stays,
        // so that their status is joined with the records this thread reads.
        if (applied % 4 == 0) {
            sim.server.take_down_hosts(applied * 7 % 100);
        }
        PollerThreadAccess{poller}.wakeup().set();
    }
    poller.stop();
    poller.abort_calls();
    ASSERT_EQ(loop.wait_for(LIMIT), std::future_status::ready);
    loop.get();
    ASSERT_TRUE(rows);
    EXPECT_GT(model.rowCount(), 0);
    EXPECT_EQ(std::size_t(model.rowCount()), rows->size());
}

// Off-thread calls share their owner's client, as a dialog's reload does while its first call
// still runs. The end of the registry aborts every call in flight, waits for the threads and
// empties it; a worker that finished before is released too.
TEST(OffThreadCalls, AbortAllEndsWorkersThatShareAClient)
{
    test::SimFixture sim;
    const std::string stalled = "/api/alarmlog";
    sim.server.add_fault(stall(stalled));
    auto client = std::make_shared<KorvelClient>(sim.base_url(), sim.token("viewer"));
    Events events;
    BackgroundCalls calls;
    const auto start = [&](std::function<void()> call) {
        auto* worker = new ApiWorker(std::move(call), [client] { client->abort(); });
        QObject::connect(
            worker, &ApiWorker::done, worker, [&events] { events.add("done"); },
            Qt::DirectConnection);
        QObject::connect(
            worker, &ApiWorker::failed, worker,
            [&events](const QString& message) { events.add(message.toStdString()); },
            Qt::DirectConnection);
        calls.track(worker);
    };

    start([client] { client->status(); });
    ASSERT_TRUE(events.wait_for([](const auto& all) { return all.size() == 1; }));
    constexpr std::size_t STALLED = 4;
    for (std::size_t n = 0; n < STALLED; ++n) {
        start([client] { client->alarmlog(); });
    }
    ASSERT_TRUE(
        test::wait_until([&] { return sim.server.requests_to(stalled).size() == STALLED; }, LIMIT));
    // No event loop runs: the finished worker waits in the registry like the others.
    EXPECT_EQ(calls.running(), STALLED + 1);

    calls.abort_all();
    EXPECT_EQ(calls.running(), 0u);
    std::vector<std::string> all = events.all();
    ASSERT_EQ(all.size(), STALLED + 1);
    EXPECT_EQ(all.front(), "done");
    all.erase(all.begin());
    EXPECT_THAT(all, Each(StartsWith("Kan inte nå servern: ")));
    EXPECT_TRUE(client->aborted());
}

// How many rows a search shows: those whose name holds the text, case ignored, and those
// above them.
int shown_rows(const TreeRows& rows, const std::vector<int>& level, const QString& text)
{
    int shown = 0;
    for (const int index : level) {
        const TreeRow& row = rows.rows[std::size_t(index)];
        const int below = shown_rows(rows, row.children, text);
        shown += below + (below > 0 || row.name.contains(text, Qt::CaseInsensitive) ? 1 : 0);
    }
    return shown;
}

int shown_rows(const QAbstractItemModel& model, const QModelIndex& parent = {})
{
    int shown = model.rowCount(parent);
    for (int row = 0; row < model.rowCount(parent); ++row) {
        shown += shown_rows(model, model.index(row, 0, parent));
    }
    return shown;
}

TEST(OverviewSearch, SharesTheTreesRowsAmongThreads)
{
    // 96 parts, more than one thread takes.
    const json payload = test::layered_estate();
    TreeModel model;
    model.show(tree_update(nullptr, decode_tree(RawAnswer{200, payload.dump()}).rows));
    OverviewFilter filter;
    filter.setSourceModel(&model);
    for (const QString& search :
         {QStringLiteral("srv"), QStringLiteral("srv-1"), QStringLiteral("srv-17"),
          QStringLiteral("disk"), QStringLiteral("zz")}) {
        filter.set_filter(search);
        EXPECT_EQ(shown_rows(filter), shown_rows(*model.shown(), model.shown()->top, search))
            << search.toStdString();
    }
}

} // namespace
} // namespace korvel
