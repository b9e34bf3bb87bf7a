#pragma once
// The demo estate that korvel-sim watches: groups, hosts, checks and switch ports as tree records,
// the alarm log, do-not-disturb sessions and metric series. Not thread-safe: the server holds a
// lock around every use.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/sim.h"
#include "server/wire.h"

namespace korvel::sim::detail {

// Pseudo-random numbers that are the same on every platform for a given seed.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    std::uint64_t below(std::uint64_t bound); // 0 when bound is 0
    double unit();                            // [0, 1)

private:
    std::uint64_t state_;
};

// One well-mixed number from several.
std::uint64_t mix(std::initializer_list<std::uint64_t> values);

struct DndRequest {
    std::string scope;
    std::optional<std::int64_t> host_id;
    std::optional<std::int64_t> plugin_id;
    std::optional<std::int64_t> port_id;
    std::optional<std::int64_t> minutes;
    std::string reason;
};

class Estate {
public:
    explicit Estate(const ServerOptions& options);

    const nlohmann::json& records() const { return records_; }
    void edit(const std::function<void(nlohmann::json&)>& edit);
    void set_send_handled(bool send);
    Time now() const { return now_; }
    // One poll step of the simulated clock, with a few deterministic changes of state.
    void advance();

    nlohmann::json status_payload(const std::string& server_version) const;
    // Cached until the next change: pollers ask for the same big text again and again.
    const std::string& tree_text() const;

    nlohmann::json alarm_log() const; // newest first
    void edit_alarm_log(const std::function<void(nlohmann::json&)>& edit);
    nlohmann::json alarm_page(std::int64_t page, std::int64_t limit, bool active_only,
                              const std::string& query) const;

    // Throw HttpError 404 for ids that name nothing.
    nlohmann::json plugin_metric_labels(std::int64_t host_id, std::int64_t plugin_id) const;
    nlohmann::json port_metric_labels(std::int64_t host_id, std::int64_t port_id) const;
    nlohmann::json plugin_metric_series(std::int64_t host_id, std::int64_t plugin_id,
                                        const std::string& label, std::int64_t hours) const;
    nlohmann::json port_metric_series(std::int64_t host_id, std::int64_t port_id,
                                      const std::string& label, std::int64_t hours) const;

    void acknowledge_plugin(std::int64_t host_id, std::int64_t plugin_id, const std::string& user,
                            const std::string& comment);
    void acknowledge_port(std::int64_t port_id, const std::string& user,
                          const std::string& comment);
    void clear_plugin_ack(std::int64_t host_id, std::int64_t plugin_id);
    void clear_port_ack(std::int64_t port_id);

    // Throws HttpError 400 for a request that does not name a target, 404 for a missing one.
    nlohmann::json add_dnd(const DndRequest& request, const std::string& user);
    nlohmann::json open_session(const DndRequest& request, const std::string& user);
    void cancel_dnd(std::int64_t dnd_id);
    std::vector<nlohmann::json> dnd_sessions() const;

    void recheck_plugin(std::int64_t host_id, std::int64_t plugin_id);
    void recheck_host(std::int64_t host_id);

private:
    // A check or a switch port: an element of "plugins" or of "ports".
    struct CheckRef {
        bool port = false;
        std::size_t index = 0;
    };
    struct PairHash {
        std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& ids) const;
    };
    struct Session {
        nlohmann::json record;
        std::string scope;
        std::optional<std::int64_t> host_id;
        std::optional<std::int64_t> plugin_id;
        std::optional<std::int64_t> port_id;
        std::optional<Time> ends;
    };

    nlohmann::json& check(CheckRef ref);
    const nlohmann::json& check(CheckRef ref) const;
    std::optional<CheckRef> find_plugin(std::int64_t host_id, std::int64_t plugin_id) const;
    std::optional<CheckRef> find_port(std::int64_t port_id) const;
    CheckRef plugin_or_404(std::int64_t host_id, std::int64_t plugin_id) const;
    CheckRef port_or_404(std::int64_t port_id) const;
    const nlohmann::json* host_of(const nlohmann::json& check) const;
    std::vector<CheckRef> checks_of_host(std::int64_t host_id) const;

    // The host, check and switch port records of a new estate, in the order they are added.
    struct Hosts;
    // A state that the demo keeps on show.
    struct Showcase;
    using AlarmRows = std::vector<std::pair<Time, nlohmann::json>>;

    void build(const ServerOptions& options);
    void draw_states(Random& random, const std::vector<CheckRef>& refs);
    void show_plugin_states(Random& random);
    void show_port_states(Random& random);
    void show(CheckRef ref, const Showcase& showcase);
    void build_alarm_history(Random& random);
    nlohmann::json alarm_row(CheckRef ref, const nlohmann::json& status, Time started,
                             bool hard) const;
    void add_past_alarms(Random& random, const std::vector<CheckRef>& refs, AlarmRows& rows) const;
    void add_open_alarms(Random& random, const std::vector<CheckRef>& refs, AlarmRows& rows) const;
    void reindex();
    void index_open_alarms();
    void derive();
    void derive_checks();
    // Whether each host is handled, by position in "hosts".
    std::vector<bool> derive_hosts();
    void derive_groups(const std::vector<bool>& hosts_handled);

    void set_state(CheckRef ref, const std::string& status, bool hard, std::int64_t failures);
    void acknowledge(CheckRef ref, const std::string& user, const std::string& comment);
    void clear_ack(CheckRef ref);
    void change_step(CheckRef ref);
    void recheck(CheckRef ref);
    void open_alarm(CheckRef ref, Time started);
    nlohmann::json* open_alarm_row(CheckRef ref);
    std::string output_for(const nlohmann::json& check, const std::string& status) const;
    std::string check_key(CheckRef ref) const;

    std::vector<CheckRef> session_targets(const Session& session) const;
    bool covered(CheckRef ref, const Session* except) const;
    bool host_covered(std::int64_t host_id, const Session* except) const;
    void end_session(std::size_t position);
    nlohmann::json metric_series(CheckRef ref, const std::string& label, std::int64_t hours) const;
    nlohmann::json metric_labels(CheckRef ref) const;

    std::uint64_t seed_;
    Time now_;
    std::int64_t step_ = 0;
    bool send_handled_;

    nlohmann::json records_;
    // Oldest first, so that a new alarm is appended; answers read it from the end.
    nlohmann::json alarm_rows_ = nlohmann::json::array();
    // Check key to the position of its open row in alarm_rows_.
    std::unordered_map<std::string, std::size_t> open_rows_;
    std::int64_t next_alarm_id_ = 1;
    std::vector<Session> sessions_;
    std::int64_t next_session_id_ = 1;
    // Checks kept in their demo state by advance(), so that every state stays on show.
    std::set<std::string> pinned_;

    mutable std::optional<std::string> tree_text_;

    std::unordered_map<std::int64_t, std::size_t> group_index_;
    std::unordered_map<std::int64_t, std::size_t> host_index_;
    std::unordered_map<std::pair<std::int64_t, std::int64_t>, std::size_t, PairHash> plugin_index_;
    std::unordered_map<std::int64_t, std::size_t> port_index_;
    std::unordered_map<std::int64_t, std::vector<CheckRef>> host_checks_;
};

} // namespace korvel::sim::detail
