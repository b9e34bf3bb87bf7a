// The CPU of a poll whose tree answer is unchanged, as a long quiet spell polls: the poller's
// own cycles against the stand-in server over HTTP (the server runs on threads of its own),
// each one the status call, the tree's fetch and the poller's look at it, timed on the
// poller's thread. The status answer is a small one here (its work is bench_outage's), so that
// the cycle is the tree's. Medians of the cycles after the first.
//
// Usage: poll_cost [leaves] [cycles]   (default 100000 and 5)

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/bench_window.h"
#include "support/poller_thread_access.h"

int main(int argc, char** argv)
{
    using namespace korvel;
    const int leaves = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int cycles = argc > 2 ? std::atoi(argv[2]) : 5;
    QCoreApplication app(argc, argv);
    sim::Server server(bench::estate_of(leaves));
    sim::Fault quiet_status;
    quiet_status.path = "/api/status";
    quiet_status.status = 200;
    quiet_status.body = R"({"status": "ok", "problems": []})";
    quiet_status.once = false;
    server.add_fault(quiet_status);
    server.start();
    PollerThread poller(
        std::make_unique<KorvelClient>(server.base_url(), server.issue_token("admin")), 3600);
    double cycle_start = 0;
    bench::Figures f;
    int done = 0;
    QEventLoop loop;
    // On the poller's thread, as each cycle ends.
    QObject::connect(
        &poller, &PollerThread::poll_succeeded, &poller,
        [&] {
            const double now = bench::thread_cpu_ms();
            if (done > 0) {
                f.add("cycle", now - cycle_start);
            }
            cycle_start = now;
            ++done;
        },
        Qt::DirectConnection);
    QObject::connect(&poller, &PollerThread::poll_succeeded, &loop, &QEventLoop::quit);
    int trees = 0;
    QObject::connect(&poller, &PollerThread::tree_ready, &loop, [&] {
        ++trees;
        (void)poller.take_tree();
    });
    QObject::connect(&poller, &PollerThread::poll_error, &loop, [](const QString& message) {
        std::fprintf(stderr, "poll error: %s\n", qPrintable(message));
        std::exit(1);
    });
    poller.start();
    loop.exec(); // the first tree, decoded
    for (int cycle = 0; cycle < cycles; ++cycle) {
        PollerThreadAccess{poller}.wakeup().set();
        loop.exec();
    }
    poller.stop();
    poller.wait();
    const double cycle = f.median("cycle");
    std::printf("estate: %d leaves; %d trees handed over in %d cycles\n", leaves, trees,
                cycles + 1);
    std::printf("unchanged poll: the poller's cycle, CPU %8.1f ms\n", cycle);
    std::printf("unchanged poll: CPU at 15 s             %8.2f %% of a core\n",
                cycle / 15000 * 100);
    server.stop();
    return 0;
}
