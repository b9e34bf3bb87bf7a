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

#include <initializer_list>
#include <string>

#include <nlohmann/json.hpp>

namespace korvel::test {

using json = nlohmann::json;

class Estate {
public:
    // With `AS_SENT`, every group, check and port carries the members the server always sends
    // (no parent, not acknowledged, no do-not-disturb, a hard state, an output text of its
    // name and status, times of its last result); the members given replace them.
    enum Members { GIVEN, AS_SENT };
    explicit Estate(Members members = GIVEN) : members_(members) {}

    Estate& group(int id, const std::string& name, const std::string& status,
                  const json& members = json::object());
    Estate& host(int id, int group_id, const std::string& name, const std::string& address,
                 const std::string& status, const json& members = json::object());
    Estate& host_without_group(int id, const std::string& name, const std::string& address,
                               const std::string& status, const json& members = json::object());
    Estate& check(int host_id, int plugin_id, const std::string& name, const std::string& status,
                  const json& members = json::object());
    Estate& port(int host_id, int port_id, const std::string& name, const std::string& status,
                 const json& members = json::object());

    // The tree answer: its groups, hosts, checks ("plugins") and ports.
    json answer() const;

private:
    json target(const std::string& name, const std::string& status, const char* time_member,
                const char* time, const json& members) const;

    Members members_;
    json groups_ = json::array();
    json hosts_ = json::array();
    json checks_ = json::array();
    json ports_ = json::array();
};

// A problem of the status answer: a check's or a port's, with the further members given.
json check_problem(int host_id, int plugin_id, const std::string& host_name,
                   const std::string& check_name, const std::string& status,
                   const json& members = json::object());
json port_problem(int host_id, int port_id, const std::string& host_name,
                  const std::string& port_name, const std::string& status,
                  const json& members = json::object());

// The status answer with these problems (a list), or with the problems written out.
json status_answer(const json& problems);
json status_answer(std::initializer_list<json> problems);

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
