/*
 * Builds JSON monitoring answers for tests, made of groups, hosts and checks, and looks up or
 * removes single records in them. Two of the ready-made estates chain calls on an Estate and end
 * with answer(), while the largest writes its arrays directly. The lookups return references into
 * the caller's JSON, so a test can change a record in place. A check is identified by its host_id
 * and plugin_id together, because plugin ids repeat from host to host.
 */
#include "support/estate.h"

#include <stdexcept>

namespace korvel::test {

json Estate::target(const std::string& name, const std::string& status, const json& time,
                    const json& members) const
{
    // A record outside AS_SENT mode starts with only these two members, and `time` is then
    // ignored.
    json record = {{"name", name}, {"status", status}};
    if (members_ == AS_SENT) {
        // A check "Ping" with status "ok" gets the output text "Ping ok".
        record.update({{"output_text", name + " " + status},
                       {"acknowledged", false},
                       {"acknowledged_by_name", ""},
                       {"dnd", false},
                       {"hard", true},
                       {"consecutive_failures", 0},
                       {"max_attempts", 3}});
        // Comes after the defaults, so a key in `time` replaces a default of the same name.
        record.update(time);
    }
    return merged(std::move(record), members);
}

namespace {

// A record without the member counts as no match instead of raising an error.
bool holds(const json& record, const char* member, std::int64_t value)
{
    const auto found = record.find(member);
    return found != record.end() && *found == value;
}

bool is_check(const json& record, std::int64_t host_id, std::int64_t plugin_id)
{
    return holds(record, "host_id", host_id) && holds(record, "plugin_id", plugin_id);
}

} // namespace

// Returns the first match by reference and throws if there is none, so a mistyped id stops the
// test here. Adding to or removing from the list can invalidate the reference.
json& record(json& list, const char* id_member, std::int64_t id)
{
    for (json& record : list) {
        if (holds(record, id_member, id)) {
            return record;
        }
    }
    throw std::out_of_range("no record " + std::string(id_member) + " " + std::to_string(id));
}

json& plugin(json& tree, std::int64_t host_id, std::int64_t plugin_id)
{
    for (json& record : tree["plugins"]) {
        if (is_check(record, host_id, plugin_id)) {
            return record;
        }
    }
    throw std::out_of_range("no check " + std::to_string(host_id) + ":"
                            + std::to_string(plugin_id));
}

// Copies every other check into a new array and swaps that in, so references from plugin() must
// not be used afterwards. Unlike plugin(), it doesn't throw when nothing matches.
void erase_plugin(json& tree, std::int64_t host_id, std::int64_t plugin_id)
{
    json kept = json::array();
    for (const json& record : tree["plugins"]) {
        if (!is_check(record, host_id, plugin_id)) {
            kept.push_back(record);
        }
    }
    tree["plugins"] = kept;
}

// Only the ping and port statuses vary; the group and host statuses passed in stay the same
// whatever the caller chooses.
json switch_and_web_server(const std::string& ping_status, const std::string& port_status)
{
    return Estate(Estate::AS_SENT)
        .group(1, "Stockholm", "critical")
        .host(10, 1, "core-sw-01", "10.0.0.1", "critical")
        .host(20, 1, "web-01", "10.0.0.2", "stale")
        .check(10, 100, "Ping", ping_status)
        .check(10, 101, "Disk /var", "ok")
        .check(20, 300, "HTTP", "stale")
        .port(10, 200, "Gi0/1", port_status)
        .answer();
}

// Edge is nested under Core, and host 13 names group 99, which is not among the groups added here.
json core_edge_lab()
{
    return Estate()
        .group(1, "Core", "warning")
        .group(2, "Edge", "ok", {{"parent_id", 1}})
        .group(3, "Lab", "ok")
        .host(10, 1, "web", "10.0.0.1", "warning")
        .host(11, 2, "db", "10.0.0.2", "ok")
        .host(12, 3, "sw", "10.0.0.3", "critical")
        .host(13, 99, "lost", "10.0.0.4", "unknown")
        .check(10, 1, "ping", "ok", {{"output_text", "1 ms"}})
        .check(10, 2, "cpu", "warning")
        .check(11, 1, "ping", "ok")
        .check(12, 1, "web check", "critical")
        .check(13, 1, "ping", "unknown")
        .port(12, 7, "ge-0/0/1", "ok")
        .answer();
}

// Yields 105 groups (8 top, 96 nested, 1 empty), 384 hosts and 1152 checks, with no status on any
// of them.
json layered_estate()
{
    json payload = {
        {"groups", json::array()}, {"hosts", json::array()}, {"plugins", json::array()}};
    int host_id = 0;
    for (int g = 0; g < 8; ++g) {
        payload["groups"].push_back({{"id", 1000 + g}, {"name", "grupp " + std::to_string(g)}});
        for (int s = 0; s < 12; ++s) {
            // Twelve sites fit within the step of 100, so ids stay unique: g = 7, s = 11 gives
            // 2711.
            const int site = 2000 + g * 100 + s;
            payload["groups"].push_back(
                {{"id", site},
                 {"parent_id", 1000 + g},
                 {"name", "plats " + std::to_string(g) + "-" + std::to_string(s)}});
            for (int h = 0; h < 4; ++h) {
                ++host_id;
                payload["hosts"].push_back(
                    {{"id", host_id},
                     {"group_id", site},
                     {"name", "srv-" + std::to_string(g) + std::to_string(s) + std::to_string(h)}});
                // Restarts for each host, so every host has plugin ids 1 to 3.
                int plugin_id = 0;
                for (const char* check : {"CPU", "Disk /", "Minne"}) {
                    payload["plugins"].push_back(
                        {{"host_id", host_id}, {"plugin_id", ++plugin_id}, {"name", check}});
                }
            }
        }
    }
    // A top-level group with neither hosts nor subgroups.
    payload["groups"].push_back({{"id", 9999}, {"name", "ensam"}});
    return payload;
}

} // namespace korvel::test
