// A long session in a short time: many poll cycles, each against an estate that has changed,
// woken by refresh_now as "Uppdatera nu" does. Under LeakSanitizer the run must leave no leak;
// in a build without sanitizers the memory in use must not grow from cycle to cycle.

#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include <QApplication>
#include <QtTest>

#include "core/settings.h"
#include "support/main_window_access.h"
#include "support/sim_fixture.h"
#include "ui/main_window.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

constexpr int CYCLES = 1000;
constexpr int SETTLED = 100; // cycles after which caches and pools have reached their size
// What resident memory may still grow by between SETTLED and CYCLES: about 1 kB a cycle.
// Measured growth is some tens of kB in all; one tree payload (20 kB as text) kept per cycle
// would be far more, and a new icon per status and rebuild, filling Qt's pixmap cache, was
// 3 kB a cycle.
constexpr long long GROWTH_LIMIT_BYTES = 1024LL * 1024;

const char* const STATES[] = {"ok", "warning", "critical", "unknown", "stale"};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// Resident memory after handing freed heap pages back, so that what is measured is what
// is still in use rather than what the allocator keeps at hand.
long long resident_bytes()
{
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long long total_pages = 0;
    long long resident_pages = 0;
    statm >> total_pages >> resident_pages;
    return resident_pages * sysconf(_SC_PAGESIZE);
}

} // namespace

class TestSoak : public QObject {
    Q_OBJECT

private slots:
    void many_cycles_against_a_changing_estate()
    {
        QVERIFY(set_refresh_seconds(1000)); // every cycle is one that refresh_now asked for
        sim::ServerOptions options;
        options.record_requests = false; // the server shares this process's memory
        test::SimFixture sim(options);
        MainWindow window(std::make_unique<KorvelClient>(sim.base_url(), sim.token("viewer")),
                          nlohmann::json{{"roles", nlohmann::json::array({"viewer"})}});
        const MainWindowAccess access{window};
        int trees = 0;
        connect(
            &access.poller(), &PollerThread::tree_ready, this, [&] { ++trees; },
            Qt::QueuedConnection);
        window.show();
        // The first cycle may have ended before the connection above: the model shows it.
        QTRY_VERIFY_WITH_TIMEOUT(access.model().rowCount() > 0, 20000);
        QCoreApplication::sendPostedEvents(); // a count of it still queued arrives
        trees = 0;

        // A view state that every rebuild carries over.
        const QModelIndex group = access.proxy().index(0, 0);
        access.tree().expand(group);
        access.tree().setCurrentIndex(access.proxy().index(0, 0, group));

        const nlohmann::json estate = sim.server.estate();
        const std::size_t checks = estate["plugins"].size();
        const std::size_t hosts = estate["hosts"].size();
        const nlohmann::json groups = estate["groups"];
        QVERIFY(checks > 0 && hosts > 1 && groups.size() > 1);

        long long settled_bytes = 0;
        for (int cycle = 1; cycle <= CYCLES; ++cycle) {
            const std::string output = "cykel " + std::to_string(cycle);
            sim.server.edit_estate([&](nlohmann::json& state) {
                nlohmann::json& check = state["plugins"][std::size_t(cycle) % checks];
                check["status"] = STATES[cycle % std::size(STATES)];
                check["output_text"] = output;
                // A host moves to another group: rows come and go, not only their texts.
                nlohmann::json& host = state["hosts"][std::size_t(cycle) % hosts];
                host["group_id"] = groups[std::size_t(cycle) % groups.size()]["id"];
            });
            const int before = trees;
            access.poller().refresh_now();
            QVERIFY2(QTest::qWaitFor([&] { return trees > before; }, 20000),
                     qPrintable(u"no tree in cycle %1"_s.arg(cycle)));
            const std::vector<TreeRow>& rows = access.model().shown()->rows;
            QVERIFY2(std::any_of(rows.begin(), rows.end(),
                                 [&](const TreeRow& row) { return row.output == output; }),
                     qPrintable(u"cycle %1 not shown"_s.arg(cycle)));
            if (cycle == SETTLED) {
                settled_bytes = resident_bytes();
            }
        }
        QCOMPARE(trees, CYCLES);

        const long long final_bytes = resident_bytes();
        qInfo("resident after %d cycles: %lld kB, after %d: %lld kB (%+lld kB)", SETTLED,
              settled_bytes / 1024, CYCLES, final_bytes / 1024,
              (final_bytes - settled_bytes) / 1024);
        if (SANITIZED) {
            qInfo("a sanitizer keeps freed memory in quarantine: growth is not judged here");
            return;
        }
        QVERIFY2(final_bytes - settled_bytes <= GROWTH_LIMIT_BYTES,
                 qPrintable(u"memory grew by %1 kB"_s.arg((final_bytes - settled_bytes) / 1024)));
    }
};

} // namespace korvel

QTEST_MAIN(korvel::TestSoak)
#include "tst_soak.moc"
