#pragma once
// Small estates by hand: a tree answer built record by record, in the order written, and the
// status answer's problems over it.
//
//     const json tree = test::Estate()
//                           .group(1, "Core", "warning")
//                           .host(10, 1, "web", "10.0.0.1", "warning")
//                           .check(10, 1, "ping", "ok", {{"output_text", "1 ms"}})
//                           .port(10, 7, "ge-0/0/1", "ok")
//                           .answer();
//
// A record holds its ids, name and status and the further members given, nothing else, unless
// the estate is made `AS_SENT`.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvel::test {

using json = nlohmann::json;

// The record with these members added, or in place of its own.
inline json merged(json record, const json& members)
{
    record.update(members);
    return record;
}

class Estate {
public:
    // With `AS_SENT`, every group, check and port carries the members the server always sends
    // (no parent, not acknowledged, no do-not-disturb, a hard state, an output text of its
    // name and status, the time of its last result); the members given replace them.
    enum Members { GIVEN, AS_SENT };
    explicit Estate(Members members = GIVEN) : members_(members) {}

    Estate& group(int id, const std::string& name, const std::string& status,
                  const json& members = json::object())
    {
        const json sent = members_ == AS_SENT ? json{{"parent_id", nullptr}} : json::object();
        groups_.push_back(
            merged(merged({{"id", id}, {"name", name}, {"status", status}}, sent), members));
        return *this;
    }
    Estate& host(int id, int group_id, const std::string& name, const std::string& address,
                 const std::string& status, const json& members = json::object())
    {
        return host_without_group(id, name, address, status,
                                  merged({{"group_id", group_id}}, members));
    }
    Estate& host_without_group(int id, const std::string& name, const std::string& address,
                               const std::string& status, const json& members = json::object())
    {
        hosts_.push_back(merged(
            {{"id", id}, {"name", name}, {"address", address}, {"status", status}}, members));
        return *this;
    }
    Estate& check(int host_id, int plugin_id, const std::string& name, const std::string& status,
                  const json& members = json::object())
    {
        checks_.push_back(
            merged({{"host_id", host_id}, {"plugin_id", plugin_id}},
                   target(name, status, {{"last_success_at", "2026-12-20 08:00:00"}}, members)));
        return *this;
    }
    Estate& port(int host_id, int port_id, const std::string& name, const std::string& status,
                 const json& members = json::object())
    {
        ports_.push_back(
            merged({{"host_id", host_id}, {"port_id", port_id}},
                   target(name, status, {{"collected_at", "2026-12-20 08:05:00"}}, members)));
        return *this;
    }

    // The tree answer: its groups, hosts, checks ("plugins") and ports.
    json answer() const
    {
        return {{"groups", groups_}, {"hosts", hosts_}, {"plugins", checks_}, {"ports", ports_}};
    }

private:
    json target(const std::string& name, const std::string& status, const json& time,
                const json& members) const;

    Members members_;
    json groups_ = json::array();
    json hosts_ = json::array();
    json checks_ = json::array();
    json ports_ = json::array();
};

// A problem of the status answer: a check's or a port's, with the further members given.
inline json check_problem(int host_id, int plugin_id, const std::string& host_name,
                          const std::string& check_name, const std::string& status,
                          const json& members = json::object())
{
    return merged({{"host_id", host_id},
                   {"plugin_id", plugin_id},
                   {"port_id", nullptr},
                   {"host_name", host_name},
                   {"plugin_name", check_name},
                   {"status", status}},
                  members);
}
inline json port_problem(int host_id, int port_id, const std::string& host_name,
                         const std::string& port_name, const std::string& status,
                         const json& members = json::object())
{
    return merged({{"host_id", host_id},
                   {"plugin_id", nullptr},
                   {"port_id", port_id},
                   {"host_name", host_name},
                   {"port_name", port_name},
                   {"status", status}},
                  members);
}

// The status answer with these problems (a list), or with the problems written out.
inline json status_answer(const json& problems)
{
    return {{"problems", problems}};
}
inline json status_answer(std::initializer_list<json> problems)
{
    return status_answer(json(std::vector<json>(problems)));
}

// Edits of a tree answer: the record of a list ("groups", "hosts", "plugins", "ports") with
// this id, and a host's check, a "plugin" as the answer names it (std::out_of_range where
// there is none); a check removed.
json& record(json& list, const char* id_member, std::int64_t id);
json& plugin(json& tree, std::int64_t host_id, std::int64_t plugin_id);
void erase_plugin(json& tree, std::int64_t host_id, std::int64_t plugin_id);

// One group, Stockholm; a switch, core-sw-01 (id 10), with a Ping check (100), a healthy disk
// check (101) and a port, Gi0/1 (200); a web server, web-01 (20), with a stale HTTP check (300).
// As the server sends it.
json switch_and_web_server(const std::string& ping_status = "critical",
                           const std::string& port_status = "warning");

// Core with Edge nested in it, and Lab; a host in each and one, "lost", whose group is
// missing; a few checks and a port. The names are chosen for searches: "web" is a host and a
// check, "ping" stands on three hosts.
json core_edge_lab();

// Large enough that the overview's search is shared among threads: 8 groups ("grupp 0" to
// "grupp 7") of 12 groups each ("plats 0-0" to "plats 7-11", 96 parts) of 4 hosts (named by
// the digits of their group, part and place: "srv-000" to "srv-7113") of 3 checks ("CPU",
// "Disk /", "Minne"), and a group alone, "ensam". Ids and names only.
json layered_estate();

} // namespace korvel::test
