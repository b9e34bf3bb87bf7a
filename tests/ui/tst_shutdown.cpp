// "Avsluta" while calls hang in a stalled server: the process still ends within a few seconds,
// cleanly, and without Qt's complaint about a thread destroyed while it runs. Runs a window in
// a child process (quit_while_busy), since only a real event loop shows how the program ends.

#include <algorithm>
#include <memory>
#include <string>

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include "support/faults.h"
#include "support/sim_fixture.h"

using namespace Qt::StringLiterals;

namespace korvel {
namespace {

// Far longer than the process may take to end: an end that waits for the server fails.
constexpr int STALL_MS = 120'000;
constexpr int QUIT_LIMIT_MS = 10'000;

sim::Fault stall(const std::string& path)
{
    sim::Fault fault = test::delay_fault("GET", path, STALL_MS);
    fault.once = false;
    return fault;
}

sim::Fault stall_post(const std::string& path)
{
    sim::Fault fault = test::delay_fault("POST", path, STALL_MS);
    fault.once = false;
    return fault;
}

} // namespace

class TestShutdown : public QObject {
    Q_OBJECT

private slots:
    void quit_while_calls_hang_data()
    {
        QTest::addColumn<bool>("poller_stalled");
        QTest::addColumn<int>("charts");
        QTest::newRow("poller in a call") << true << 0;
        QTest::newRow("chart workers in calls") << false << 3;
        QTest::newRow("both") << true << 2;
        QTest::newRow("an action in its call") << false << -1;
        QTest::newRow("the alarm log in its call") << false << -2;
        QTest::newRow("a new login in its call") << false << -3;
    }

    void quit_while_calls_hang()
    {
        QFETCH(bool, poller_stalled);
        QFETCH(int, charts);
        test::SimFixture sim;
        const nlohmann::json check = sim.server.estate()["plugins"][0];
        const std::string host_id = std::to_string(check["host_id"].get<std::int64_t>());
        const std::string plugin_id = std::to_string(check["plugin_id"].get<std::int64_t>());
        const std::string labels_path =
            "/api/hosts/" + host_id + "/plugins/" + plugin_id + "/metrics";
        if (poller_stalled) {
            sim.server.add_fault(stall("/api/status"));
        }
        const std::string recheck_path =
            "/api/hosts/" + host_id + "/plugins/" + plugin_id + "/recheck";
        if (charts > 0) {
            sim.server.add_fault(stall(labels_path));
        }
        // What a negative count starts, and the path its call waits on.
        const std::string other_path = charts == -1   ? recheck_path
                                       : charts == -2 ? std::string("/api/alarmlog")
                                                      : std::string("/api/auth/login");
        if (charts == -2) {
            sim.server.add_fault(stall(other_path));
        } else if (charts < 0) {
            sim.server.add_fault(stall_post(other_path));
        }

        QProcess child;
        QStringList args{QString::fromStdString(sim.base_url()),
                         QString::fromStdString(sim.token("viewer"))};
        if (charts != 0) {
            args << QString::fromStdString(host_id) << QString::fromStdString(plugin_id)
                 << QString::number(charts);
        }
        child.start(QStringLiteral(KORVEL_QUIT_PROGRAM), args);
        QVERIFY(child.waitForStarted(10000));
        const auto calls_in_flight = [&] {
            return (!poller_stalled || !sim.server.requests_to("/api/status").empty())
                   && sim.server.requests_to(labels_path).size() >= size_t(std::max(charts, 0))
                   && (charts >= 0 || !sim.server.requests_to(other_path).empty());
        };
        QTRY_VERIFY_WITH_TIMEOUT(calls_in_flight() || child.state() == QProcess::NotRunning, 20000);
        QCOMPARE(child.state(), QProcess::Running);

        QElapsedTimer quitting;
        quitting.start();
        child.write("quit\n");
        child.closeWriteChannel();
        QVERIFY2(child.waitForFinished(QUIT_LIMIT_MS), "the process did not end after Avsluta");
        const qint64 took = quitting.elapsed();
        const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(!errors.contains(u"QThread"_s), qPrintable(errors));
        QVERIFY2(!errors.contains(u"another thread"_s), qPrintable(errors));
        // Nothing of the program's own threads was left to the end of the process (lines end
        // in \r\n on Windows).
        QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()).remove(u'\r'),
                 u"poller running: 0\ncalls running: 0\n"_s);
        qInfo("ended %lld ms after the quit", took);
    }
};

} // namespace korvel

QTEST_GUILESS_MAIN(korvel::TestShutdown)
#include "tst_shutdown.moc"
