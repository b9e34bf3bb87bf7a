#pragma once
// The main window as the benchmarks drive it: polling stopped, shown offscreen, tree payloads
// handed to its private on_tree as the poller's queued signal would.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/poller.h"
#include "server/sim.h"
#include "support/main_window_access.h"
#include "ui/main_window.h"

namespace korvel {
namespace bench {

inline constexpr int WINDOW_WIDTH = 1150;
inline constexpr int WINDOW_HEIGHT = 720;

// Runs without a display unless one is asked for (call before the application is made).
void use_offscreen_by_default();

// A stand-in server with a tiny estate: the window needs a client and starts its poller.
sim::ServerOptions tiny_estate();
// A stand-in server's estate of about `leaves` checks and ports, ten to a host, as the payload
// generator makes them; it keeps no record of requests.
sim::ServerOptions estate_of(int leaves);

// A shown main window logged in at `server`, whose poller has stopped and whose last answers
// have been handled, so that only the payloads given to show_tree change its tree.
std::unique_ptr<MainWindow> idle_window(sim::Server& server);

// One refresh as the GUI thread sees it: on_tree, then one pass of the event loop, in which
// the view lays out and paints.
void show_tree(MainWindow& window, const Payload& payload);

// One pass of the event loop.
void settle();

// Named figures of several passes, in the order first given, and their medians.
struct Figures {
    std::map<std::string, std::vector<double>> samples;
    std::vector<std::string> order;
    // Also written to standard error, as the run's progress.
    void add(const std::string& name, double value);
    // -1 when the name has no figure.
    double median(const std::string& name) const;
};

// The longest time the event loop is blocked, in ms, from just before `action` until 150 ms
// after it: the longest gap between the firings of a 2 ms timer, less its interval.
double stall_ms(const std::function<void()>& action);
// The time `action` takes, in ms.
double wall_ms(const std::function<void()>& action);
// The CPU time of the calling thread so far, in ms.
double thread_cpu_ms();

// Some rows a user opened: every group of the first top-level group and 20 of its hosts;
// and the current row: the last check of the last host, deep in another branch.
void open_like_a_user(QTreeView& tree, QAbstractProxyModel& proxy, const QAbstractItemModel& model);

} // namespace bench
} // namespace korvel
