/*
 * Drives a MainWindow that no longer polls and measures what work on it costs. A window is built
 * and quieted first, then payloads are pushed in one at a time, each followed by a pass of the
 * event loop so that posted layout and paint work is part of the step. The clocks wrap a callback,
 * or the calling thread, and know nothing of the window.
 */
#include "bench/bench_window.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTimer>

namespace korvel {
namespace bench {

void use_offscreen_by_default()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

sim::ServerOptions tiny_estate()
{
    sim::ServerOptions options;
    options.hosts = 2;
    options.checks_per_host = 1;
    options.ports_per_switch = 1;
    return options;
}

sim::ServerOptions estate_of(int leaves)
{
    sim::ServerOptions options;
    // 100000 leaves ask for 10000 hosts of 8 checks and 2 ports; the division drops a remainder,
    // so fewer than 10 leaves ask for no host.
    options.hosts = leaves / 10;
    options.checks_per_host = 8;
    options.ports_per_switch = 2;
    options.record_requests = false;
    return options;
}

std::unique_ptr<MainWindow> idle_window(sim::Server& server)
{
    auto window = std::make_unique<MainWindow>(
        std::make_unique<KorvelClient>(server.base_url(), server.issue_token("admin")),
        json{{"roles", json::array({"admin"})}});
    // Must come before settle, which then drains signals already queued.
    MainWindowAccess{*window}.stop_polling();
    window->resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    window->show();
    settle();
    return window;
}

void show_tree(MainWindow& window, const Payload& payload)
{
    MainWindowAccess{window}.on_tree(payload);
    settle();
}

void settle()
{
    QCoreApplication::processEvents();
}

void Figures::add(const std::string& name, double value)
{
    // The map sorts by name, so the order of first use is kept apart.
    if (!samples.contains(name)) {
        order.push_back(name);
    }
    samples[name].push_back(value);
    std::fprintf(stderr, "  %s: %.1f\n", name.c_str(), value);
}

double Figures::median(const std::string& name) const
{
    const auto found = samples.find(name);
    if (found == samples.end()) {
        return -1;
    }
    // Sorts a copy, leaving the samples in order of arrival; an even count gives the upper middle
    // value, the third of four.
    std::vector<double> values = found->second;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

namespace {
constexpr int PROBE_MS = 2;
constexpr int AFTER_MS = 150;
} // namespace

double stall_ms(const std::function<void()>& action)
{
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 worst = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(PROBE_MS);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // The first firing has no predecessor and only sets the baseline.
        if (last >= 0) {
            worst = std::max(worst, now - last);
        }
        last = now;
    });
    QEventLoop loop;
    clock.start();
    probe.start();
    // The 10 ms lead lets the probe fire before the action blocks it. The quit timer starts once
    // the action has returned, so work it posted is measured too.
    QTimer::singleShot(10, [&] {
        action();
        QTimer::singleShot(AFTER_MS, &loop, &QEventLoop::quit);
    });
    loop.exec();
    // A block of 50 ms shows as a gap of about 52 ms, hence the subtraction.
    return std::max(0.0, double(worst) / 1e6 - PROBE_MS);
}

double wall_ms(const std::function<void()>& action)
{
    QElapsedTimer clock;
    clock.start();
    action();
    return double(clock.nsecsElapsed()) / 1e6;
}

double thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void open_like_a_user(QTreeView& tree, QAbstractProxyModel& proxy, const QAbstractItemModel& model)
{
    int hosts_opened = 0;
    std::vector<QModelIndex> pending{model.index(0, 0)};
    while (!pending.empty()) {
        const QModelIndex item = pending.back();
        pending.pop_back();
        const bool group = item.data(ROLE_KEY).toString().startsWith(u"g:");
        if (group || hosts_opened < 20) {
            hosts_opened += group ? 0 : 1;
            tree.setExpanded(proxy.mapFromSource(item), true);
        }
        if (group) {
            // Pushed in reverse, so that the stack yields the rows from top to bottom and the
            // first 20 hosts are the topmost.
            for (int r = model.rowCount(item) - 1; r >= 0; --r) {
                pending.push_back(model.index(r, 0, item));
            }
        }
    }
    QModelIndex last = model.index(model.rowCount() - 1, 0);
    while (model.hasChildren(last)) {
        last = model.index(model.rowCount(last) - 1, 0, last);
    }
    tree.setCurrentIndex(proxy.mapFromSource(last));
}

} // namespace bench
} // namespace korvel
