/*
 * Builds a simulated monitoring estate from a seed and lets it change step by step, answering with
 * the JSON of its tree, status, alarm log, do-not-disturb sessions and metric series. The records
 * live in four JSON lists; a CheckRef is just a position in one of them, found through index maps
 * that reindex() rebuilds. Operations change the plain members first and then call derive(), which
 * recomputes the roll-ups and drops the cached tree text. Alarm rows are kept oldest first and
 * handed out newest first. Randomness comes from the seed, so the same options and calls give the
 * same estate.
 */
#include "server/estate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>
#include <span>
#include <string_view>

namespace korvel::sim::detail {

using nlohmann::json;

namespace {

// 2026-12-20 20:40:05 UTC: a fixed reading, so that every run shows the same texts.
const Time DEFAULT_START = std::chrono::time_point_cast<std::chrono::seconds>(
                               std::chrono::sys_days{std::chrono::year{2026} / 12 / 20})
                           + std::chrono::hours{20} + std::chrono::minutes{40}
                           + std::chrono::seconds{5};
// How far one advance() moves the simulated clock. Session ends are compared with that clock, so a
// session of 240 minutes lasts 960 steps.
constexpr std::chrono::seconds STEP{15};
// Failures after which a problem counts as hard. Drawn soft problems therefore have 1 or 2
// failures, and showcase rows with this count are hard.
constexpr std::int64_t MAX_ATTEMPTS = 3;

// `low` and `high` bound the generated values and `decimals` sets their rounding. The label is
// also the key by which a series is asked for.
struct Metric {
    std::string_view label;
    std::string_view unit; // "" travels as null
    double low;
    double high;
    int decimals;
};

// A check record keeps just the name of its kind, and find_kind() gets back here by that name.
// `metric_count` tells how many of the two metric slots are in use. The order of `texts` must
// match the word list in output_for().
struct Kind {
    std::string_view name;
    std::array<Metric, 2> metrics;
    std::size_t metric_count;
    // Output for "ok", "warning", "critical" and "unknown".
    std::array<std::string_view, 4> texts;
};

// Fills metric slots beyond `metric_count`; the loops over metrics stop before reaching it.
constexpr Metric NONE{};
constexpr Metric RTT{"rtt", "ms", 0.4, 18.0, 2};
constexpr Metric LOSS{"loss", "%", 0.0, 1.5, 1};
constexpr Metric LOAD{"load", "", 0.1, 3.8, 2};
constexpr Metric USED{"used", "%", 35.0, 82.0, 1};
constexpr Metric RESPONSE{"response", "ms", 40.0, 420.0, 1};
constexpr Metric IN{"in", "bps", 2.0e5, 9.4e8, 0};
constexpr Metric OUT{"out", "bps", 1.0e5, 4.1e8, 0};
constexpr Metric TEMP{"temp", "°C", 24.0, 41.0, 1};

// The two index lists below refer to these entries by position, so a new kind belongs at the end,
// or the lists must be renumbered with it.
constexpr Kind KINDS[] = {
    {"Ping",
     {RTT, LOSS},
     2,
     {"PING OK - Paketförlust = 0%, RTA = 1,84 ms",
      "PING VARNING - Paketförlust = 20%, RTA = 87,12 ms", "PING KRITISK - Paketförlust = 100%",
      "PING OKÄND - Inget svar från mätpunkten"}},
    {"CPU-last",
     {LOAD, NONE},
     1,
     {"LAST OK - Belastning 0,42, 0,38, 0,35", "LAST VARNING - Belastning 6,10, 5,87, 4,92",
      "LAST KRITISK - Belastning 14,20, 12,75, 10,01", "LAST OKÄND - Agenten svarar inte"}},
    {"Disk /var",
     {USED, NONE},
     1,
     {"DISK OK - 41% använt av /var (12,3 GB av 30 GB)", "DISK VARNING - 86% använt av /var",
      "DISK KRITISK - 97% använt av /var", "DISK OKÄND - /var är inte monterad"}},
    {"HTTP",
     {RESPONSE, NONE},
     1,
     {"HTTP OK: HTTP/1.1 200 OK - 0,084 s svarstid",
      "HTTP VARNING: HTTP/1.1 200 OK - 2,950 s svarstid", "HTTP KRITISK: Anslutningen nekades",
      "HTTP OKÄND: Ogiltigt svar från servern"}},
    {"Minne",
     {USED, NONE},
     1,
     {"MINNE OK - 38% använt", "MINNE VARNING - 88% använt", "MINNE KRITISK - 97% använt, swap 80%",
      "MINNE OKÄND - Agenten svarar inte"}},
    {"NTP-synk",
     {NONE, NONE},
     0,
     {"NTP OK: Offset 0,002 s", "NTP VARNING: Offset 0,650 s",
      "NTP KRITISK: Ingen synk mot tidsservern", "NTP OKÄND: Tidsservern svarar inte"}},
    {"Disk /",
     {USED, NONE},
     1,
     {"DISK OK - 52% använt av /", "DISK VARNING - 91% använt av /",
      "DISK KRITISK - 99% använt av /", "DISK OKÄND - Agenten svarar inte"}},
    {"SSH",
     {NONE, NONE},
     0,
     {"SSH OK - OpenSSH svarar på port 22", "SSH VARNING - Svarstid 4,1 s",
      "SSH KRITISK - Anslutningen nekades", "SSH OKÄND - Tidsgräns överskriden"}},
    {"DNS-uppslag",
     {RTT, NONE},
     1,
     {"DNS OK: korvel.example.org svarar på 3 ms", "DNS VARNING: Svarstid 850 ms",
      "DNS KRITISK: SERVFAIL för korvel.example.org", "DNS OKÄND: Inget svar"}},
    {"Backup-jobb",
     {NONE, NONE},
     0,
     {"BACKUP OK - Senaste körningen lyckades",
      "BACKUP VARNING - Senaste lyckade körning för 26 h sedan",
      "BACKUP KRITISK - Körningen misslyckades", "BACKUP OKÄND - Ingen logg hittad"}},
    {"Trafik WAN",
     {IN, OUT},
     2,
     {"TRAFIK OK - In 48,2 Mbit/s, ut 12,9 Mbit/s", "TRAFIK VARNING - In 912 Mbit/s (91%)",
      "TRAFIK KRITISK - Länken är mättad", "TRAFIK OKÄND - SNMP-tidsgräns"}},
    {"Trafik upplänk",
     {IN, OUT},
     2,
     {"TRAFIK OK - In 212 Mbit/s, ut 97 Mbit/s", "TRAFIK VARNING - In 8,4 Gbit/s (84%)",
      "TRAFIK KRITISK - Upplänken är nere", "TRAFIK OKÄND - SNMP-tidsgräns"}},
    {"Fläktar",
     {NONE, NONE},
     0,
     {"FLÄKTAR OK - 4 av 4 i drift", "FLÄKTAR VARNING - 3 av 4 i drift",
      "FLÄKTAR KRITISK - 1 av 4 i drift", "FLÄKTAR OKÄND - SNMP-tidsgräns"}},
    {"Strömförsörjning",
     {NONE, NONE},
     0,
     {"STRÖM OK - 2 av 2 aggregat", "STRÖM VARNING - 1 av 2 aggregat",
      "STRÖM KRITISK - Aggregat utan ström", "STRÖM OKÄND - SNMP-tidsgräns"}},
    {"Temperatur",
     {TEMP, NONE},
     1,
     {"TEMP OK - 31 °C", "TEMP VARNING - 52 °C", "TEMP KRITISK - 68 °C",
      "TEMP OKÄND - Givaren svarar inte"}},
};

// Switch ports share one kind: traffic in and out.
constexpr Kind PORT_KIND{"port",
                         {IN, OUT},
                         2,
                         {"Länk uppe, 1 Gbit/s full duplex", "Länk uppe, 214 CRC-fel senaste 5 min",
                          "Länk nere", "SNMP-tidsgräns mot porten"}};

// Indexes into KINDS: servers and switches run these, the first always, the others in turn.
constexpr std::size_t SERVER_KINDS[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
// Both lists need at least two entries, because Hosts::add() takes a remainder by their size minus
// one.
constexpr std::size_t SWITCH_KINDS[] = {0, 1, 11, 12, 13, 14, 5, 7};

// The length of this list is also the upper limit for the number of top groups in make_groups().
constexpr std::string_view CITIES[] = {
    "Stockholm",   "Göteborg",  "Malmö",      "Uppsala", "Västerås", "Örebro", "Linköping",
    "Helsingborg", "Jönköping", "Norrköping", "Lund",    "Umeå",     "Gävle",  "Borås",
    "Sundsvall",   "Luleå",     "Karlstad",   "Växjö",   "Halmstad", "Kiruna"};
constexpr std::string_view SITES[] = {"Datahall A", "Kontor",     "Datahall B",
                                      "Nätverk",    "Produktion", "Test"};
constexpr std::string_view ROLES[] = {"web",  "db",    "app",   "mail",   "fil", "dns",
                                      "ldap", "proxy", "print", "backup", "ntp", "monitor"};
constexpr std::string_view ACK_USERS[] = {"operator", "admin"};
constexpr std::string_view ACK_COMMENTS[] = {"Tittar på det", "Ärende INC-20931 hos leverantören",
                                             "Känt fel, åtgärdas i helgen", "Felsökning pågår"};

// Wider than problem(): a stale check is listed in the status payload and can be handled, but it
// has no failure count to raise and opens no alarm row.
bool alarming(std::string_view status)
{
    return status == "warning" || status == "critical" || status == "unknown" || status == "stale";
}

// The states that count failures, turn from soft to hard and have a row in the alarm log while
// they last.
bool problem(std::string_view status)
{
    return status == "warning" || status == "critical" || status == "unknown";
}

// How a host or group rolls its children up: the worst by this rank.
int rollup_rank(std::string_view status)
{
    constexpr std::pair<std::string_view, int> RANKS[] = {
        {"stale", 6},   {"critical", 5}, {"warning", 4}, {"unknown", 3},
        {"pending", 2}, {"ok", 1},       {"ignored", 0}};
    // Words outside the table, "none" among them, rank -1. A roll-up that starts at "none" is thus
    // replaced by any listed word, even "ignored", and an unlisted word never wins.
    for (const auto& [word, rank] : RANKS) {
        if (word == status) {
            return rank;
        }
    }
    return -1;
}

// The overall word of the status payload: the worst check or port by this rank.
int overall_rank(std::string_view status)
{
    // Differs from the host roll-up: "unknown" stands above "warning" here, and "stale" below
    // both. A stale and a critical check make a host "stale" but the overall word "critical".
    constexpr std::pair<std::string_view, int> RANKS[] = {
        {"critical", 6}, {"unknown", 5}, {"warning", 4}, {"stale", 3}, {"pending", 2}, {"ok", 1}};
    for (const auto& [word, rank] : RANKS) {
        if (word == status) {
            return rank;
        }
    }
    // "ignored" and unlisted words end here, below "ok", so they cannot change an overall word
    // that starts at "ok".
    return 0;
}

// A text hash that is the same in every run and on every platform, which std::hash does not
// promise. Rolls, series and alarm comments are derived from it. The multiplication wraps on
// purpose.
std::uint64_t fnv(std::string_view text)
{
    std::uint64_t hash = 1469598103934665603ULL;
    for (const char c : text) {
        // The cast gives the bytes of non-ASCII letters the same value whether char is signed or
        // not.
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    return hash;
}

// Compares whole names, so a repeated check with a number added, such as "CPU-last (2)", has no
// kind. Callers must handle null: such a check gets a plain status text and an empty label list.
const Kind* find_kind(std::string_view name)
{
    for (const Kind& kind : KINDS) {
        if (kind.name == name) {
            return &kind;
        }
    }
    return nullptr;
}

// Pads to two digits but never cuts: 7 gives "-07" and 123 gives "-123".
std::string numbered(std::string_view prefix, int number)
{
    std::string digits = std::to_string(number);
    if (digits.size() < 2) {
        digits.insert(0, "0");
    }
    return std::string(prefix) + "-" + digits;
}

// The status and the has_ flags are placeholders until derive() fills them. `parent_id` is null
// for a top group.
json group_record(std::int64_t id, std::string_view name, json parent_id)
{
    json group = json::object();
    group["id"] = id;
    group["name"] = name;
    group["parent_id"] = std::move(parent_id);
    group["status"] = "none";
    group["dnd"] = false;
    group["has_dnd"] = false;
    group["has_acked"] = false;
    return group;
}

// `id_member` is "plugin_id" or "port_id" and so decides what the record is: output_for() later
// recognises a port by the presence of "port_id". The time member is missing here and is added by
// set_state().
json check_record(const char* id_member, std::int64_t host_id, std::int64_t id,
                  std::string_view name)
{
    json check = json::object();
    check["host_id"] = host_id;
    check[id_member] = id;
    check["name"] = name;
    check["status"] = "ok";
    check["output_text"] = "";
    check["acknowledged"] = false;
    check["acknowledged_by_name"] = nullptr;
    check["dnd"] = false;
    check["suppressed_reason"] = nullptr;
    check["hard"] = true;
    check["consecutive_failures"] = 0;
    check["max_attempts"] = MAX_ATTEMPTS;
    return check;
}

struct Drawn {
    std::string status;
    bool hard = true;
    std::int64_t failures = 0;
};

// Draws a state and, for problems, how far it has got. Problems take more numbers from `random`
// than other states, so one changed share shifts everything drawn afterwards.
Drawn draw_state(Random& random, bool port)
{
    const std::uint64_t roll = random.below(1000);
    struct Share {
        std::uint64_t below;
        const char* status;
    };
    // The limits are cumulative, in thousandths: a roll of 945 is "unknown" for a check (938 to
    // 952) but "warning" for a port (940 to 979). The last limit must be 1000, or a high roll
    // would leave the status empty.
    constexpr Share CHECK_SHARES[] = {{850, "ok"},      {900, "warning"}, {938, "critical"},
                                      {953, "unknown"}, {965, "pending"}, {977, "stale"},
                                      {1000, "ignored"}};
    constexpr Share PORT_SHARES[] = {
        {900, "ok"}, {940, "critical"}, {980, "warning"}, {990, "unknown"}, {1000, "stale"}};
    Drawn drawn;
    for (const Share& share :
         port ? std::span<const Share>(PORT_SHARES) : std::span<const Share>(CHECK_SHARES)) {
        if (roll < share.below) {
            drawn.status = share.status;
            break;
        }
    }
    // Seven of ten problems are hard and have used up their attempts; a soft one has 1 or 2
    // failures.
    if (problem(drawn.status)) {
        drawn.hard = random.below(10) < 7;
        drawn.failures = drawn.hard ? MAX_ATTEMPTS
                                    : 1 + static_cast<std::int64_t>(random.below(MAX_ATTEMPTS - 1));
    }
    return drawn;
}

// The groups of a new estate: cities at the top, sites below them, an archive, and a lab whose
// parent is missing.
struct Groups {
    json records = json::array();
    std::vector<std::int64_t> leaf_ids; // the sites, where the regular hosts go
    std::int64_t archive_id = 0;
    std::int64_t lab_id = 0;
    std::int64_t missing_id = 0; // named by a host, but no group has it
};

// Numbers the groups from 1: cities, then sites, then archive and lab. With 5 leaves there are 3
// cities (1 to 3), sites 4 to 8, archive 9 and lab 10; the lab names parent 110, and 111 is the
// missing group. `leaf_count` must be positive for the sites to exist.
Groups make_groups(int leaf_count)
{
    Groups groups;
    const int city_count = std::clamp((leaf_count + 1) / 2, 2, static_cast<int>(std::size(CITIES)));
    std::int64_t group_id = 1;
    for (int city = 0; city < city_count; ++city) {
        groups.records.push_back(group_record(group_id++, CITIES[city], nullptr));
    }
    for (int leaf = 0; leaf < leaf_count; ++leaf) {
        // Sites go round the cities, and each round takes the next site name. With 3 cities, leaf
        // 3 is in round 1: "Kontor" under city 1. When the names run out after six rounds a number
        // is added, as in "Datahall A 2".
        const int round = leaf / city_count;
        std::string name(SITES[static_cast<std::size_t>(round) % std::size(SITES)]);
        if (static_cast<std::size_t>(round) >= std::size(SITES)) {
            name += " " + std::to_string(static_cast<std::size_t>(round) / std::size(SITES) + 1);
        }
        groups.leaf_ids.push_back(group_id);
        groups.records.push_back(group_record(group_id++, name, leaf % city_count + 1));
    }
    // Neither id goes into `leaf_ids`, so regular hosts are not placed in the archive or the lab.
    groups.archive_id = group_id++;
    groups.lab_id = group_id++;
    groups.records.push_back(group_record(groups.archive_id, "Arkiv", nullptr));
    groups.records.push_back(group_record(groups.lab_id, "Labb", groups.lab_id + 100));
    groups.missing_id = groups.lab_id + 101;
    return groups;
}

// A check or port is handled when it is alarming and acknowledged or under do-not-disturb.
bool check_handled(const json& record)
{
    return alarming(text_member(record, "status"))
           && (truthy_member(record, "acknowledged") || truthy_member(record, "dnd"));
}

// 0 to count - 1 in an order that `random` draws.
std::vector<std::size_t> shuffled(std::size_t count, Random& random)
{
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Walks from the end and swaps each place with one at or before it, so every order can come
    // up. The standard does not fix what std::shuffle produces, so the order would depend on the
    // library.
    for (std::size_t i = order.size(); i > 1; --i) {
        std::swap(order[i - 1], order[random.below(i)]);
    }
    return order;
}

std::string clock_text(Time time)
{
    // Relies on local_time_text() putting 11 characters of date and separator before the time of
    // day.
    return local_time_text(time).substr(11);
}

} // namespace

// The state itself just grows by a constant; the mixing works on a copy. Overflow in the additions
// and multiplications is plain unsigned wrap-around and part of the method.
std::uint64_t Random::next()
{
    state_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// A bound of 0 gives 0 without dividing and without using up a number. Callers that index with the
// result must still rule out an empty list.
std::uint64_t Random::below(std::uint64_t bound)
{
    return bound == 0 ? 0 : next() % bound;
}

// Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53. The result
// is at least 0 and below 1.
double Random::unit()
{
    return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

// Turns a list of numbers into one, with the order counting. It serves draws that must depend on
// what is asked and not on how many draws came before. The constant after the seed keeps uses
// apart: 1 in build(), 2 for picking checks, 3 for their rolls.
std::uint64_t mix(std::initializer_list<std::uint64_t> values)
{
    std::uint64_t hash = 0x6A09E667F3BCC909ULL;
    for (const std::uint64_t value : values) {
        Random step(hash ^ value);
        hash = step.next();
    }
    return hash;
}

std::size_t Estate::PairHash::operator()(const std::pair<std::int64_t, std::int64_t>& ids) const
{
    return static_cast<std::size_t>(
        mix({static_cast<std::uint64_t>(ids.first), static_cast<std::uint64_t>(ids.second)}));
}

// The seed and the clock must be set before build() runs, since states, times and alarm rows are
// all drawn from them.
Estate::Estate(const ServerOptions& options)
    : seed_(options.seed), now_(options.start_time.value_or(DEFAULT_START)),
      send_handled_(options.send_handled)
{
    build(options);
}

// Gives the live record, so changes through it land in records_. The position must be valid, and
// the reference must not be kept across an edit() that can reshape the lists.
json& Estate::check(CheckRef ref)
{
    return records_[ref.port ? "ports" : "plugins"][ref.index];
}

const json& Estate::check(CheckRef ref) const
{
    return records_.at(ref.port ? "ports" : "plugins").at(ref.index);
}

// The key is the pair, so a known plugin id under the wrong host is not found. Ports are found by
// their id alone, which is why callers that also get a host id compare it themselves.
std::optional<Estate::CheckRef> Estate::find_plugin(std::int64_t host_id,
                                                    std::int64_t plugin_id) const
{
    const auto it = plugin_index_.find({host_id, plugin_id});
    if (it == plugin_index_.end()) {
        return std::nullopt;
    }
    return CheckRef{false, it->second};
}

std::optional<Estate::CheckRef> Estate::find_port(std::int64_t port_id) const
{
    const auto it = port_index_.find(port_id);
    if (it == port_index_.end()) {
        return std::nullopt;
    }
    return CheckRef{true, it->second};
}

// Operations resolve their target through this or port_or_404() before they change anything, so a
// request for an unknown check leaves the estate as it was.
Estate::CheckRef Estate::plugin_or_404(std::int64_t host_id, std::int64_t plugin_id) const
{
    const auto ref = find_plugin(host_id, plugin_id);
    if (!ref) {
        throw HttpError(404, "Hittades inte");
    }
    return *ref;
}

Estate::CheckRef Estate::port_or_404(std::int64_t port_id) const
{
    const auto ref = find_port(port_id);
    if (!ref) {
        throw HttpError(404, "Hittades inte");
    }
    return *ref;
}

// Null when the host id is missing or names no host; callers then show "?" as the host name. The
// pointer refers into records_ and ends with the next reshaping of the list.
const json* Estate::host_of(const json& check) const
{
    const auto host_id = int_member(check, "host_id");
    if (!host_id) {
        return nullptr;
    }
    const auto it = host_index_.find(*host_id);
    return it == host_index_.end() ? nullptr : &records_["hosts"][it->second];
}

// Returns a copy, empty both for an unknown host and for one without checks. recheck_host() tells
// the two apart itself.
std::vector<Estate::CheckRef> Estate::checks_of_host(std::int64_t host_id) const
{
    const auto it = host_checks_.find(host_id);
    return it == host_checks_.end() ? std::vector<CheckRef>{} : it->second;
}

// A name made of ids, such as "p:3:17" or "sp:5", that stays right when edit() moves records to
// other positions. It is the key of the pinned checks and open alarms, and part of the random
// rolls, so a changed format changes the whole simulation.
std::string Estate::check_key(CheckRef ref) const
{
    const json& record = check(ref);
    if (ref.port) {
        return "sp:" + std::to_string(int_member(record, "port_id").value_or(0));
    }
    return "p:" + std::to_string(int_member(record, "host_id").value_or(0)) + ":"
           + std::to_string(int_member(record, "plugin_id").value_or(0));
}

// Collects hosts, checks and ports while build() runs; the finished lists are then moved into
// records_. The three id counters run across all hosts, so ids are not reused.
struct Estate::Hosts {
    Hosts(int checks_per_host, int ports_per_switch)
        : check_count(checks_per_host), port_count(ports_per_switch)
    {}

    // A host with `checks` checks of `kinds` (the first always, the others in turn from
    // `rotation`) and `switch_ports` ports.
    void add(const std::string& name, json group, const std::string& address,
             std::span<const std::size_t> kinds, std::size_t rotation, int checks,
             int switch_ports);
    // The demo's special hosts: one without a group, one in a group that does not exist, one
    // without checks in the archive, one in the lab.
    void add_specials(const Groups& groups, int count);
    // Switches and servers of the usual roles, spread over the sites.
    void add_regulars(const Groups& groups, int count);

    const int check_count;
    const int port_count;
    json hosts = json::array();
    json plugins = json::array();
    json ports = json::array();
    // Every check and port, in the order they were added.
    std::vector<CheckRef> refs;
    std::int64_t host_id = 1;
    std::int64_t plugin_id = 1;
    std::int64_t port_id = 1;
};

// Appends one host with its checks and ports, and raises host_id last, because the records made on
// the way refer to it.
void Estate::Hosts::add(const std::string& name, json group, const std::string& address,
                        std::span<const std::size_t> kinds, std::size_t rotation, int checks,
                        int switch_ports)
{
    json host = json::object();
    host["id"] = host_id;
    host["group_id"] = std::move(group);
    host["name"] = name;
    host["address"] = address;
    host["status"] = "none";
    host["dnd"] = false;
    host["has_dnd"] = false;
    host["has_acked"] = false;
    hosts.push_back(std::move(host));
    for (int n = 0; n < checks; ++n) {
        // Slot 0 is for the first check; the others run through the remaining kinds. With the 11
        // server kinds and rotation 1, n = 1 gives 1 + 1 % 10 = 2, "Disk /var", and n = 2 gives
        // slot 3, "HTTP". Rotation shifts the start, so neighbouring hosts differ.
        const std::size_t slot =
            n == 0 ? 0 : 1 + (rotation + static_cast<std::size_t>(n) - 1) % (kinds.size() - 1);
        std::string check_name(KINDS[kinds[slot]].name);
        if (static_cast<std::size_t>(n) >= kinds.size()) {
            check_name +=
                " (" + std::to_string(static_cast<std::size_t>(n) / kinds.size() + 1) + ")";
        }
        // Taken before the push: the present size is the position the new record is about to get.
        refs.push_back({false, plugins.size()});
        plugins.push_back(check_record("plugin_id", host_id, plugin_id++, check_name));
    }
    for (int n = 0; n < switch_ports; ++n) {
        // Ports are named in blocks of 48: n = 0 is "Gi0/1", n = 47 is "Gi0/48" and n = 48 is
        // "Gi1/1".
        const std::string name_of_port =
            "Gi" + std::to_string(n / 48) + "/" + std::to_string(n % 48 + 1);
        refs.push_back({true, ports.size()});
        ports.push_back(check_record("port_id", host_id, port_id++, name_of_port));
    }
    ++host_id;
}

// Takes the first `count` entries of the table, so `count` must not exceed 4; build() sees to
// that. An estate of three hosts has no lab host. None of these hosts has switch ports.
void Estate::Hosts::add_specials(const Groups& groups, int count)
{
    struct Special {
        const char* name;
        json group;
        const char* address;
        bool checks;
    };
    const Special specials[] = {
        {"vpn-gw-01", nullptr, "192.0.2.10", true},
        {"gammal-srv-01", groups.missing_id, "10.99.0.12", true},
        {"reserv-01", groups.archive_id, "10.99.0.20", false},
        {"lab-01", groups.lab_id, "10.98.0.5", true},
    };
    for (int n = 0; n < count; ++n) {
        const Special& special = specials[n];
        add(special.name, special.group, special.address, SERVER_KINDS, static_cast<std::size_t>(n),
            special.checks ? check_count : 0, 0);
    }
}

// Every sixth host is a switch, starting with the first, and every third switch is a core switch:
// r = 0 and 18 are core, 6 and 12 are access. Switches alone get ports. The sites are filled in
// turn, which needs at least one leaf group.
void Estate::Hosts::add_regulars(const Groups& groups, int count)
{
    const auto leaf_count = static_cast<int>(groups.leaf_ids.size());
    std::array<int, std::size(ROLES)> role_counts{};
    int core_switches = 0;
    int access_switches = 0;
    for (int r = 0; r < count; ++r) {
        const std::string address = "10." + std::to_string(r / 62500 % 256) + "."
                                    + std::to_string(r / 250 % 250) + "."
                                    + std::to_string(r % 250 + 1);
        const json group = groups.leaf_ids[static_cast<std::size_t>(r % leaf_count)];
        if (r % 6 == 0) {
            const bool core = (r / 6) % 3 == 0;
            const std::string name =
                core ? numbered("core-sw", ++core_switches) : numbered("acc-sw", ++access_switches);
            add(name, group, address, SWITCH_KINDS, static_cast<std::size_t>(r), check_count,
                port_count);
        } else {
            const std::size_t role = static_cast<std::size_t>(r) % std::size(ROLES);
            add(numbered(ROLES[role], ++role_counts[role]), group, address, SERVER_KINDS,
                static_cast<std::size_t>(r), check_count, 0);
        }
    }
}

// One fixed state for show() to put on a check. A null `acknowledged_by` or `suppressed` means
// that the record gets a JSON null there.
struct Estate::Showcase {
    const char* status;
    bool hard;
    std::int64_t failures;
    const char* acknowledged_by;
    const char* suppressed;
    bool silenced; // a do-not-disturb session on the check
};

// The order of the steps carries the result. Records and index come first, since sessions and
// alarm rows look up hosts; the drawn states come before the showcase, which overwrites some of
// them; the alarm history reads the final states, and derive() rolls up last.
void Estate::build(const ServerOptions& options)
{
    // One generator goes through all steps, so an extra draw anywhere changes everything that is
    // drawn after it.
    Random random(mix({seed_, 1}));
    const int host_total = std::max(0, options.hosts);
    const int special_count = std::min(host_total, 4);
    const int regular_count = host_total - special_count;
    // One site for ten regular hosts, but at least two. Twelve hosts make 4 special and 8 regular
    // ones, which gives two sites under two cities.
    Groups groups = make_groups(std::max(2, regular_count / 10));
    Hosts hosts(std::max(0, options.checks_per_host), std::max(0, options.ports_per_switch));
    hosts.add_specials(groups, special_count);
    hosts.add_regulars(groups, regular_count);

    records_ = json::object();
    records_["groups"] = std::move(groups.records);
    records_["hosts"] = std::move(hosts.hosts);
    records_["plugins"] = std::move(hosts.plugins);
    records_["ports"] = std::move(hosts.ports);
    reindex();

    draw_states(random, hosts.refs);
    show_plugin_states(random);
    show_port_states(random);
    build_alarm_history(random);
    derive();
}

// Every check and port gets a drawn state; hard problems are sometimes acknowledged.
void Estate::draw_states(Random& random, const std::vector<CheckRef>& refs)
{
    for (const CheckRef ref : refs) {
        const Drawn drawn = draw_state(random, ref.port);
        // set_state() must come first: it writes its own success time for the check, which the
        // lines below replace for problems.
        set_state(ref, drawn.status, drawn.hard, drawn.failures);
        json& record = check(ref);
        const char* time_member = ref.port ? "collected_at" : "last_success_at";
        if (problem(drawn.status) && !ref.port) {
            // The last success of a failing check lies between ten minutes and a little over a day
            // back. Ports have no such time; their "collected_at" stays at the present clock.
            record[time_member] =
                local_time_text(now_ - std::chrono::seconds{600 + random.below(86400)});
        }
        if (problem(drawn.status) && drawn.hard && random.below(10) < 3) {
            record["acknowledged"] = true;
            record["acknowledged_by_name"] = ACK_USERS[random.below(std::size(ACK_USERS))];
        }
    }
}

// The demo's showcase: states that must be on show whatever the seed draws, on checks of
// hosts in random order. The first host is under maintenance: do-not-disturb on the whole
// host, with a critical check.
void Estate::show_plugin_states(Random& random)
{
    constexpr Showcase PLUGIN_SHOWCASE[] = {
        {"critical", true, MAX_ATTEMPTS, nullptr, nullptr, false},
        {"critical", true, MAX_ATTEMPTS, "operator", nullptr, false},
        {"warning", false, 2, nullptr, nullptr, false},
        {"warning", true, MAX_ATTEMPTS, nullptr, nullptr, false},
        {"unknown", true, MAX_ATTEMPTS, nullptr, nullptr, false},
        {"pending", true, 0, nullptr, nullptr, false},
        {"stale", true, 0, nullptr, nullptr, false},
        {"ignored", true, 0, nullptr, nullptr, false},
        {"critical", true, MAX_ATTEMPTS, nullptr, "Överordnad enhet nere", false},
        {"warning", true, MAX_ATTEMPTS, nullptr, nullptr, true},
        {"critical", false, 1, nullptr, nullptr, false},
    };
    // The owner of the first check in the shuffled order becomes the maintained host. Its other
    // checks are passed over, so that the host's session does not silence any showcase state.
    std::optional<std::int64_t> maintained_host;
    std::size_t next_showcase = 0;
    for (const std::size_t index : shuffled(records_["plugins"].size(), random)) {
        const CheckRef ref{false, index};
        const std::int64_t owner = int_member(check(ref), "host_id").value_or(0);
        if (!maintained_host) {
            maintained_host = owner;
            show(ref, {"critical", true, MAX_ATTEMPTS, nullptr, nullptr, false});
            continue;
        }
        if (owner == *maintained_host) {
            continue;
        }
        // Stops once each state is placed. A small estate can run out of checks first and then
        // shows only the beginning of the table.
        if (next_showcase == std::size(PLUGIN_SHOWCASE)) {
            break;
        }
        const Showcase& showcase = PLUGIN_SHOWCASE[next_showcase++];
        show(ref, showcase);
        if (showcase.silenced) {
            // Uses open_session() and not add_dnd(), because build() calls derive() once at its
            // end. Without minutes the session has no end and lasts until it is cancelled.
            open_session({"plugin", owner, int_member(check(ref), "plugin_id"), std::nullopt,
                          std::nullopt, "Känt fel, ärende INC-4711"},
                         "operator");
        }
    }
    // No host was chosen when the estate has no checks, and then there is nothing to put under
    // maintenance.
    if (maintained_host) {
        open_session(
            {"host", maintained_host, std::nullopt, std::nullopt, 240, "Planerat underhåll"},
            "admin");
    }
}

void Estate::show_port_states(Random& random)
{
    constexpr Showcase PORT_SHOWCASE[] = {
        {"critical", true, MAX_ATTEMPTS, nullptr, nullptr, false},
        {"warning", false, 1, nullptr, nullptr, false},
        {"critical", true, MAX_ATTEMPTS, "admin", nullptr, false},
    };
    const std::vector<std::size_t> port_order = shuffled(records_["ports"].size(), random);
    // With fewer ports than table rows, only the first rows are shown.
    for (std::size_t n = 0; n < std::min(port_order.size(), std::size(PORT_SHOWCASE)); ++n) {
        show({true, port_order[n]}, PORT_SHOWCASE[n]);
    }
}

// Sets the acknowledgement both ways, since draw_states() may have left one on the check.
void Estate::show(CheckRef ref, const Showcase& showcase)
{
    set_state(ref, showcase.status, showcase.hard, showcase.failures);
    json& record = check(ref);
    record["acknowledged"] = showcase.acknowledged_by != nullptr;
    record["acknowledged_by_name"] =
        showcase.acknowledged_by ? json(showcase.acknowledged_by) : json(nullptr);
    record["suppressed_reason"] = showcase.suppressed ? json(showcase.suppressed) : json(nullptr);
    // Pinned checks are passed over by advance(), so the showcase does not fade with time. A
    // recheck or an acknowledgement can still change them.
    pinned_.insert(check_key(ref));
}

void Estate::build_alarm_history(Random& random)
{
    std::vector<CheckRef> refs;
    for (std::size_t i = 0; i < records_["plugins"].size(); ++i) {
        refs.push_back({false, i});
    }
    for (std::size_t i = 0; i < records_["ports"].size(); ++i) {
        refs.push_back({true, i});
    }
    // Without this return the draws below would index into an empty list.
    if (refs.empty()) {
        return;
    }
    AlarmRows rows;
    add_past_alarms(random, refs, rows);
    add_open_alarms(random, refs, rows);

    // Numbered from the oldest, kept oldest first.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // The rows are sorted newest first and then walked from the back, so the oldest gets id 1 and
    // ends up first. Later alarms can simply be appended.
    alarm_rows_ = json::array();
    std::int64_t id = 0;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        it->second["id"] = ++id;
        alarm_rows_.push_back(std::move(it->second));
    }
    next_alarm_id_ = id + 1;
    index_open_alarms();
}

// A row of the alarm log that has not ended, not acknowledged.
json Estate::alarm_row(CheckRef ref, const json& status, Time started, bool hard) const
{
    const json& record = check(ref);
    const json* host = host_of(record);
    json row = json::object();
    row["host_id"] = record["host_id"];
    // One of plugin_id and port_id is null, depending on the kind of check; index_open_alarms()
    // reads the kind from that.
    row["plugin_id"] = ref.port ? json(nullptr) : record["plugin_id"];
    row["port_id"] = ref.port ? record["port_id"] : json(nullptr);
    row["host_name"] = host ? text_member(*host, "name") : std::string("?");
    row["target_name"] = text_member(record, "name");
    row["status"] = status;
    row["started_at"] = utc_time_text(started);
    row["cleared_at"] = nullptr;
    row["hard"] = hard;
    // Soft alarms count as not notified. add_past_alarms() draws this anew for its rows, and
    // change_step() raises it when an alarm turns hard.
    row["notified"] = hard;
    row["ack_by"] = nullptr;
    row["ack_comment"] = nullptr;
    return row;
}

// Alarms of the last 30 days that have ended: about 20 per host, at least 150, at most 5000,
// going back in time from half an hour ago.
void Estate::add_past_alarms(Random& random, const std::vector<CheckRef>& refs,
                             AlarmRows& rows) const
{
    const auto host_total = static_cast<std::int64_t>(records_["hosts"].size());
    const std::int64_t history = std::clamp<std::int64_t>(host_total * 20, 150, 5000);
    // Gaps are drawn from 0 to twice the mean, so the history covers about the 30 days. Twelve
    // hosts give 240 alarms and a mean of 10800 seconds, hence gaps of 60 to 21659 seconds.
    const std::uint64_t mean_gap = 30ULL * 86400 / static_cast<std::uint64_t>(history);
    Time cursor = now_ - std::chrono::minutes{30};
    for (std::int64_t n = 0; n < history; ++n) {
        cursor -= std::chrono::seconds{60 + random.below(2 * mean_gap)};
        const CheckRef ref = refs[random.below(refs.size())];
        constexpr const char* WORDS[] = {"warning", "warning", "critical", "critical", "unknown"};
        const bool hard = random.below(10) < 7;
        json row = alarm_row(ref, WORDS[random.below(std::size(WORDS))], cursor, hard);
        // An alarm lasts from two minutes to about three hours. The cap keeps a recent one from
        // ending in the future; it still ends after its start, because the cursor is at least 31
        // minutes back.
        const Time cleared = std::min(cursor + std::chrono::seconds{120 + random.below(3 * 3600)},
                                      now_ - std::chrono::seconds{60});
        row["cleared_at"] = utc_time_text(cleared);
        row["notified"] = hard && random.below(10) < 8;
        if (random.below(10) < 3) {
            row["ack_by"] = ACK_USERS[random.below(std::size(ACK_USERS))];
            row["ack_comment"] = ACK_COMMENTS[random.below(std::size(ACK_COMMENTS))];
        }
        // The time goes beside the row so that sorting need not read it back from the text.
        rows.emplace_back(cursor, std::move(row));
    }
}

// An open alarm for every check and port with a problem now, begun within the last six hours.
void Estate::add_open_alarms(Random& random, const std::vector<CheckRef>& refs,
                             AlarmRows& rows) const
{
    for (const CheckRef ref : refs) {
        const json& record = check(ref);
        const std::string status = text_member(record, "status");
        if (!problem(status)) {
            continue;
        }
        const Time started = now_ - std::chrono::seconds{60 + random.below(6 * 3600)};
        json row = alarm_row(ref, status, started,
                             !(record["hard"].is_boolean() && !record["hard"].get<bool>()));
        if (truthy_member(record, "acknowledged")) {
            row["ack_by"] = record["acknowledged_by_name"];
            // Chosen by a hash of the check's key, so it takes no number from `random`.
            row["ack_comment"] =
                ACK_COMMENTS[mix({seed_, fnv(check_key(ref))}) % std::size(ACK_COMMENTS)];
        }
        rows.emplace_back(started, std::move(row));
    }
}

// Maps the key of a check to the position of its open row. Positions change when the log is
// edited, so it is rebuilt as a whole. When two open rows name the same check, the later one wins.
void Estate::index_open_alarms()
{
    open_rows_.clear();
    for (std::size_t n = 0; n < alarm_rows_.size(); ++n) {
        const json& row = alarm_rows_[n];
        // A row without "cleared_at" counts as open, just like one with null.
        if (!row.is_object() || !row.value("cleared_at", json()).is_null()) {
            continue;
        }
        const auto port_id = int_member(row, "port_id");
        // Must give the same text as check_key(), or the lookups in open_alarm_row() would miss.
        open_rows_[port_id ? "sp:" + std::to_string(*port_id)
                           : "p:" + std::to_string(int_member(row, "host_id").value_or(0)) + ":"
                                 + std::to_string(int_member(row, "plugin_id").value_or(0))] = n;
    }
}

// Rebuilds the maps from id to position after the lists have changed. The ids in records_ are what
// counts; the maps hold nothing of their own.
void Estate::reindex()
{
    group_index_.clear();
    host_index_.clear();
    plugin_index_.clear();
    port_index_.clear();
    host_checks_.clear();
    // An edit can leave any JSON behind. Missing or mistyped lists become empty ones here, so that
    // the other methods can read the four lists without testing for them.
    if (!records_.is_object()) {
        records_ = json::object();
    }
    for (const char* member : {"groups", "hosts", "plugins", "ports"}) {
        if (!records_.contains(member) || !records_[member].is_array()) {
            records_[member] = json::array();
        }
    }
    const json& groups = records_["groups"];
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // A record without a usable id stays in the list but cannot be looked up. With duplicate
        // ids the last one is found.
        if (const auto id = int_member(groups[i], "id")) {
            group_index_[*id] = i;
        }
    }
    const json& hosts = records_["hosts"];
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        if (const auto id = int_member(hosts[i], "id")) {
            host_index_[*id] = i;
        }
    }
    for (const bool port : {false, true}) {
        const json& checks = records_[port ? "ports" : "plugins"];
        for (std::size_t i = 0; i < checks.size(); ++i) {
            const auto host_id = int_member(checks[i], "host_id");
            const auto id = int_member(checks[i], port ? "port_id" : "plugin_id");
            // A check needs both ids to count for its host. Without them it is still sent in the
            // tree and counted in the status, but does not affect the host's roll-up.
            if (!host_id || !id) {
                continue;
            }
            if (port) {
                port_index_[*id] = i;
            } else {
                plugin_index_[{*host_id, *id}] = i;
            }
            // Checks come before ports in a host's list, and two records with the same id both
            // stay in it.
            host_checks_[*host_id].push_back({port, i});
        }
    }
}

// Must follow every change to the records, or tree_text() would go on handing out the old text.
// Groups come last because they read the status and flags that derive_hosts() has just written.
void Estate::derive()
{
    tree_text_.reset();
    derive_checks();
    derive_groups(derive_hosts());
}

void Estate::derive_checks()
{
    for (const char* member : {"plugins", "ports"}) {
        for (json& record : records_[member]) {
            if (!record.is_object()) {
                continue;
            }
            if (send_handled_) {
                record["handled"] = check_handled(record);
            } else {
                // Removes the member when it is switched off, so none is left over from before.
                record.erase("handled");
            }
        }
    }
}

// A host with checks or ports shows the worst of them; it is handled when it is alarming and
// every alarming check or port on it is handled.
std::vector<bool> Estate::derive_hosts()
{
    json& hosts = records_["hosts"];
    // Handed on by position because the "handled" member may be switched off, while groups need
    // the answer in either case.
    std::vector<bool> hosts_handled(hosts.size(), false);
    for (std::size_t index = 0; index < hosts.size(); ++index) {
        json& host = hosts[index];
        const auto id = int_member(host, "id");
        if (!id) {
            continue;
        }
        const auto found = host_checks_.find(*id);
        bool has_dnd = false;
        bool has_acked = false;
        // A host without checks keeps the status it has, which is "none" after build().
        if (found != host_checks_.end() && !found->second.empty()) {
            std::string worst = "none";
            for (const CheckRef ref : found->second) {
                const json& record = check(ref);
                const std::string status = text_member(record, "status");
                if (rollup_rank(status) > rollup_rank(worst)) {
                    worst = status;
                }
                has_dnd = has_dnd || truthy_member(record, "dnd");
                has_acked = has_acked || truthy_member(record, "acknowledged");
            }
            host["status"] = worst;
        }
        // Tells of the checks below only. A session on the host itself shows in "dnd", and
        // derive_groups() looks at both.
        host["has_dnd"] = has_dnd;
        host["has_acked"] = has_acked;
        bool handled = false;
        if (alarming(text_member(host, "status")) && found != host_checks_.end()) {
            // `all` is true as long as nothing alarming was seen, so `any` is needed to keep a
            // host without alarming checks from counting as handled.
            bool any = false;
            bool all = true;
            for (const CheckRef ref : found->second) {
                const json& record = check(ref);
                if (alarming(text_member(record, "status"))) {
                    any = true;
                    all = all && check_handled(record);
                }
            }
            handled = any && all;
        }
        hosts_handled[index] = handled;
        if (send_handled_) {
            host["handled"] = handled;
        } else {
            host.erase("handled");
        }
    }
    return hosts_handled;
}

// Groups roll up their hosts (a handled host counts as "ok") and their child groups.
void Estate::derive_groups(const std::vector<bool>& hosts_handled)
{
    const json& hosts = records_["hosts"];
    json& groups = records_["groups"];
    // From a parent's id to the positions of its children. Entries whose parent does not exist are
    // collected too, but no group asks for them.
    std::unordered_map<std::int64_t, std::vector<std::size_t>> child_groups;
    std::unordered_map<std::int64_t, std::vector<std::size_t>> child_hosts;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (const auto parent = int_member(groups[i], "parent_id")) {
            child_groups[*parent].push_back(i);
        }
    }
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        if (const auto group = int_member(hosts[i], "group_id")) {
            child_hosts[*group].push_back(i);
        }
    }
    // Running marks the groups on the present path, which is how a cycle is noticed; Done results
    // are reused and not computed again.
    enum class Visit { Fresh, Running, Done };
    std::vector<Visit> visits(groups.size(), Visit::Fresh);
    // Works depth first, so a child group is final before its parent reads it. The lambda gets
    // itself as an argument because it cannot name itself.
    auto roll_up = [&](auto& self, std::size_t index) -> void {
        visits[index] = Visit::Running;
        json& group = groups[index];
        std::string worst = "none";
        bool has_dnd = false;
        bool has_acked = false;
        auto consider = [&](const std::string& status) {
            if (rollup_rank(status) > rollup_rank(worst)) {
                worst = status;
            }
        };
        if (const auto id = int_member(group, "id")) {
            for (const std::size_t child : child_hosts[*id]) {
                const json& host = hosts[child];
                // A handled critical host therefore leaves its group at "ok", as long as nothing
                // else there is worse.
                consider(hosts_handled[child] ? std::string("ok") : text_member(host, "status"));
                has_dnd = has_dnd || truthy_member(host, "dnd") || truthy_member(host, "has_dnd");
                has_acked = has_acked || truthy_member(host, "has_acked");
            }
            // The recursion can add entries to child_groups while this loop holds a list inside
            // it. That works because std::unordered_map keeps references to its elements valid
            // when it grows.
            for (const std::size_t child : child_groups[*id]) {
                if (visits[child] == Visit::Running) {
                    continue; // a cycle of parents: the server's data is broken, not the roll-up
                }
                if (visits[child] == Visit::Fresh) {
                    self(self, child);
                }
                const json& sub = groups[child];
                consider(text_member(sub, "status"));
                has_dnd = has_dnd || truthy_member(sub, "dnd") || truthy_member(sub, "has_dnd");
                has_acked = has_acked || truthy_member(sub, "has_acked");
            }
        }
        // A list entry that is no object cannot take members; nlohmann::json would throw.
        if (group.is_object()) {
            group["status"] = worst;
            group["has_dnd"] = has_dnd;
            group["has_acked"] = has_acked;
        }
        visits[index] = Visit::Done;
    };
    // Starting from every group and not just from the top ones also reaches groups with a missing
    // parent and those in a cycle.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (visits[i] == Visit::Fresh) {
            roll_up(roll_up, i);
        }
    }
}

// Gives the callback the raw lists. Afterwards positions may have moved, so the maps are rebuilt
// before derive() uses them, and a CheckRef from before is no longer valid. Sessions, pinned
// checks and open alarms survive because they go by id.
void Estate::edit(const std::function<void(json&)>& edit)
{
    edit(records_);
    reindex();
    derive();
}

void Estate::set_send_handled(bool send)
{
    send_handled_ = send;
    derive();
}

std::string Estate::output_for(const json& record, const std::string& status) const
{
    const Kind* kind =
        int_member(record, "port_id") ? &PORT_KIND : find_kind(text_member(record, "name"));
    // In the order of Kind::texts; the position found here picks the text.
    constexpr std::string_view WORDS[] = {"ok", "warning", "critical", "unknown"};
    for (std::size_t n = 0; n < std::size(WORDS); ++n) {
        if (status == WORDS[n]) {
            // A check without a known kind gets a plain text such as "Status critical".
            return kind ? std::string(kind->texts[n]) : "Status " + status;
        }
    }
    if (status == "stale") {
        return "Inga nya mätvärden sedan " + local_time_text(now_ - std::chrono::hours{3});
    }
    if (status == "ignored") {
        return "Kontrollen ignoreras";
    }
    // "pending" and unlisted words have no output.
    return {};
}

// Writes state, output and times together so that they agree. It leaves the acknowledgement, the
// alarm log and the roll-ups alone; callers take care of those.
void Estate::set_state(CheckRef ref, const std::string& status, bool hard, std::int64_t failures)
{
    json& record = check(ref);
    record["status"] = status;
    record["hard"] = hard;
    record["consecutive_failures"] = failures;
    record["output_text"] = output_for(record, status);
    if (ref.port) {
        // A port gets a fresh collection time in every state but "stale", also when it is
        // critical: data did arrive.
        if (status != "stale") {
            record["collected_at"] = local_time_text(now_);
        } else {
            record["collected_at"] = local_time_text(now_ - std::chrono::hours{2});
        }
    } else if (status == "ok") {
        record["last_success_at"] = local_time_text(now_);
    } else if (status == "pending") {
        record["last_success_at"] = nullptr;
    } else if (status == "stale") {
        record["last_success_at"] = local_time_text(now_ - std::chrono::hours{3});
    } else if (!record.contains("last_success_at")) {
        record["last_success_at"] = local_time_text(now_ - std::chrono::days{2});
    }
}

// Null when the check has no open alarm, as for a stale one. The pointer is good until the log
// grows or is edited, so it is used at once and not stored.
json* Estate::open_alarm_row(CheckRef ref)
{
    const auto it = open_rows_.find(check_key(ref));
    return it == open_rows_.end() ? nullptr : &alarm_rows_[it->second];
}

// Appends at the end, so `started` must not lie before the rows already there; change_step()
// passes the present clock.
void Estate::open_alarm(CheckRef ref, Time started)
{
    const json& record = check(ref);
    const bool hard = record["hard"].is_boolean() && record["hard"].get<bool>();
    json row = alarm_row(ref, record["status"], started, hard);
    row["id"] = next_alarm_id_++;
    // Noted before the push, when the size is still the position of the new row.
    open_rows_[check_key(ref)] = alarm_rows_.size();
    alarm_rows_.push_back(std::move(row));
}

// Marks both the check and its open alarm row. The comment is kept only in the row, so it is
// dropped when no alarm is open.
void Estate::acknowledge(CheckRef ref, const std::string& user, const std::string& comment)
{
    json& record = check(ref);
    record["acknowledged"] = true;
    record["acknowledged_by_name"] = user;
    if (json* row = open_alarm_row(ref)) {
        (*row)["ack_by"] = user;
        (*row)["ack_comment"] = comment.empty() ? json(nullptr) : json(comment);
    }
}

void Estate::clear_ack(CheckRef ref)
{
    json& record = check(ref);
    record["acknowledged"] = false;
    record["acknowledged_by_name"] = nullptr;
    if (json* row = open_alarm_row(ref)) {
        (*row)["ack_by"] = nullptr;
        (*row)["ack_comment"] = nullptr;
    }
}

void Estate::acknowledge_plugin(std::int64_t host_id, std::int64_t plugin_id,
                                const std::string& user, const std::string& comment)
{
    acknowledge(plugin_or_404(host_id, plugin_id), user, comment);
    derive();
}

void Estate::acknowledge_port(std::int64_t port_id, const std::string& user,
                              const std::string& comment)
{
    acknowledge(port_or_404(port_id), user, comment);
    derive();
}

void Estate::clear_plugin_ack(std::int64_t host_id, std::int64_t plugin_id)
{
    clear_ack(plugin_or_404(host_id, plugin_id));
    derive();
}

void Estate::clear_port_ack(std::int64_t port_id)
{
    clear_ack(port_or_404(port_id));
    derive();
}

// One step of a check: now and then a good one fails; a soft problem recovers or uses up one more
// attempt (it turns hard at the last); a hard one recovers at about every other step; a check
// without fresh data gets some. So most checks stay good and every problem passes by.
void Estate::change_step(CheckRef ref)
{
    json& record = check(ref);
    const std::string status = text_member(record, "status");
    const std::int64_t max_attempts =
        std::max<std::int64_t>(1, int_member(record, "max_attempts").value_or(1));
    // Depends on seed, step and check, not on the order in which checks are picked. The same check
    // picked twice in one step meets the same roll.
    const std::uint64_t roll =
        mix({seed_, 3, static_cast<std::uint64_t>(step_), fnv(check_key(ref))}) % 100;
    // Closes the alarm row and forgets it as open, so the next failure starts a new row. The
    // acknowledgement ends with the problem.
    auto recover = [&] {
        if (json* row = open_alarm_row(ref)) {
            (*row)["cleared_at"] = utc_time_text(now_);
            open_rows_.erase(check_key(ref));
        }
        set_state(ref, "ok", true, 0);
        record["acknowledged"] = false;
        record["acknowledged_by_name"] = nullptr;
    };
    if (status == "ok") {
        // A roll of 0 or 1 gives a warning, 2 or 3 a critical one: four in a hundred. The first
        // failure is soft unless one attempt is all the check has.
        if (roll < 4) {
            set_state(ref, roll < 2 ? "warning" : "critical", max_attempts <= 1, 1);
            open_alarm(ref, now_);
        }
    } else if (problem(status)) {
        const bool soft = record["hard"].is_boolean() && !record["hard"].get<bool>();
        // A soft problem fails once more on rolls from 30 up and recovers below that. With three
        // attempts it goes from 1 to 2 failures while soft and turns hard at 3.
        if (soft && roll >= 30) {
            const std::int64_t failures =
                int_member(record, "consecutive_failures").value_or(0) + 1;
            const bool hard = failures >= max_attempts;
            set_state(ref, status, hard, failures);
            // The row was opened as soft, so it must follow when the check turns hard. Failures
            // before that leave it as it is.
            if (json* row = open_alarm_row(ref); row && hard) {
                (*row)["hard"] = true;
                (*row)["notified"] = true;
            }
        } else if (soft || roll < 50) {
            recover();
        }
    } else if (status == "pending" || status == "stale") {
        set_state(ref, "ok", true, 0);
    }
}

void Estate::advance()
{
    // The clock moves first, so ended sessions, new alarms and all times of this step use the new
    // time.
    now_ += STEP;
    ++step_;
    // Backwards, because end_session() erases the entry and moves the later ones forward.
    for (std::size_t n = sessions_.size(); n > 0; --n) {
        const Session& session = sessions_[n - 1];
        if (session.ends && *session.ends <= now_) {
            end_session(n - 1);
        }
    }
    const std::size_t plugin_count = records_["plugins"].size();
    const std::size_t total = plugin_count + records_["ports"].size();
    // About one check in eight is picked, but 3 to 250 in all: 56 checks give 7 picks and 10 give
    // 3. An empty estate gives none, which also avoids a remainder by zero.
    const std::size_t changes = total == 0 ? 0 : std::clamp<std::size_t>(total / 8, 3, 250);
    for (std::size_t n = 0; n < changes; ++n) {
        // Picks run over checks and ports as one range: with 44 checks, pick 50 is the port at
        // position 6. The same place can be picked more than once, so fewer checks may change.
        const std::size_t pick = mix({seed_, 2, static_cast<std::uint64_t>(step_), n}) % total;
        const CheckRef ref =
            pick < plugin_count ? CheckRef{false, pick} : CheckRef{true, pick - plugin_count};
        if (check(ref).is_object() && !pinned_.contains(check_key(ref))) {
            change_step(ref);
        }
    }
    // Checks that were not picked were still measured in this step: the good ones and all ports
    // with fresh data get the new time.
    const std::string now_text = local_time_text(now_);
    for (json& record : records_["plugins"]) {
        if (record.is_object() && text_member(record, "status") == "ok") {
            record["last_success_at"] = now_text;
        }
    }
    for (json& record : records_["ports"]) {
        if (record.is_object() && text_member(record, "status") != "stale") {
            record["collected_at"] = now_text;
        }
    }
    derive();
}

// Moves a check on without chance: a soft problem uses up one more attempt, "pending" and "stale"
// become "ok", and a hard problem or a good check stays as it is.
void Estate::recheck(CheckRef ref)
{
    json& record = check(ref);
    std::string status = text_member(record, "status");
    bool hard = !(record["hard"].is_boolean() && !record["hard"].get<bool>());
    std::int64_t failures = int_member(record, "consecutive_failures").value_or(0);
    if (problem(status) && !hard) {
        failures += 1;
        hard =
            failures >= std::max<std::int64_t>(1, int_member(record, "max_attempts").value_or(1));
        if (json* row = open_alarm_row(ref); row && hard) {
            (*row)["hard"] = true;
            (*row)["notified"] = true;
        }
    } else if (status == "pending" || status == "stale") {
        status = "ok";
        failures = 0;
    }
    set_state(ref, status, hard, failures);
    // Must follow set_state(), which writes the text anew; that is why the note does not pile up
    // when a check is rechecked several times.
    record["output_text"] =
        text_member(record, "output_text") + " (omkontroll " + clock_text(now_) + ")";
}

void Estate::recheck_plugin(std::int64_t host_id, std::int64_t plugin_id)
{
    recheck(plugin_or_404(host_id, plugin_id));
    derive();
}

void Estate::recheck_host(std::int64_t host_id)
{
    // Tested apart because a host without checks is valid and gives the same empty list as an
    // unknown one.
    if (!host_index_.contains(host_id)) {
        throw HttpError(404, "Hittades inte");
    }
    for (const CheckRef ref : checks_of_host(host_id)) {
        recheck(ref);
    }
    derive();
}

// Looks the checks up by id at each call, since an edit can move or remove them after the session
// began. A target that is gone gives an empty list.
std::vector<Estate::CheckRef> Estate::session_targets(const Session& session) const
{
    if (session.scope == "host") {
        return checks_of_host(session.host_id.value_or(0));
    }
    std::optional<CheckRef> ref =
        session.scope == "plugin"
            ? find_plugin(session.host_id.value_or(0), session.plugin_id.value_or(0))
            : find_port(session.port_id.value_or(0));
    return ref ? std::vector<CheckRef>{*ref} : std::vector<CheckRef>{};
}

bool Estate::host_covered(std::int64_t host_id, const Session* except) const
{
    return std::any_of(sessions_.begin(), sessions_.end(), [&](const Session& session) {
        return &session != except && session.scope == "host" && session.host_id == host_id;
    });
}

// A check can be silenced by a session of its own or by one on its host, so each session's targets
// are searched.
bool Estate::covered(CheckRef ref, const Session* except) const
{
    return std::any_of(sessions_.begin(), sessions_.end(), [&](const Session& session) {
        if (&session == except) {
            return false;
        }
        const auto targets = session_targets(session);
        return std::any_of(targets.begin(), targets.end(), [&](CheckRef target) {
            return target.port == ref.port && target.index == ref.index;
        });
    });
}

// The entry for requests: opens the session and then rolls it up. An exception from open_session()
// leaves before anything has changed.
json Estate::add_dnd(const DndRequest& request, const std::string& user)
{
    json record = open_session(request, user);
    derive();
    return record;
}

// Checks the whole request before it takes an id or touches a record. It does not call derive(),
// so that build() can open several sessions and roll up once.
json Estate::open_session(const DndRequest& request, const std::string& user)
{
    Session session;
    session.scope = request.scope;
    std::string target_name;
    auto need = [](const std::optional<std::int64_t>& id, const char* name) {
        if (!id) {
            throw HttpError(400, std::string(name) + " saknas");
        }
        return *id;
    };
    if (request.scope == "host") {
        const std::int64_t host_id = need(request.host_id, "host_id");
        const auto it = host_index_.find(host_id);
        if (it == host_index_.end()) {
            throw HttpError(404, "Hittades inte");
        }
        session.host_id = host_id;
        target_name = text_member(records_["hosts"][it->second], "name");
    } else if (request.scope == "plugin") {
        const CheckRef ref =
            plugin_or_404(need(request.host_id, "host_id"), need(request.plugin_id, "plugin_id"));
        session.host_id = request.host_id;
        session.plugin_id = request.plugin_id;
        const json* host = host_of(check(ref));
        target_name = (host ? text_member(*host, "name") : std::string("?")) + " "
                      + text_member(check(ref), "name");
    } else if (request.scope == "port") {
        const CheckRef ref = port_or_404(need(request.port_id, "port_id"));
        const auto owner = int_member(check(ref), "host_id");
        // The host id is optional for a port, but one that is given must be the port's own. The
        // session then takes the host from the record, so it is filled in either way.
        if (request.host_id && request.host_id != owner) {
            throw HttpError(404, "Hittades inte");
        }
        session.host_id = owner;
        session.port_id = request.port_id;
        const json* host = host_of(check(ref));
        target_name = (host ? text_member(*host, "name") : std::string("?")) + " "
                      + text_member(check(ref), "name");
    } else {
        throw HttpError(400, "Okänd omfattning: " + request.scope);
    }
    if (request.minutes && *request.minutes <= 0) {
        throw HttpError(400, "Ogiltigt antal minuter");
    }
    if (request.minutes) {
        // Stays unset without minutes, and advance() never ends such a session.
        session.ends = now_ + std::chrono::minutes{*request.minutes};
    }
    auto id_or_null = [](const std::optional<std::int64_t>& id) {
        return id ? json(*id) : json(nullptr);
    };
    json record = json::object();
    record["id"] = next_session_id_++;
    record["scope"] = session.scope;
    record["ids"] = {{"host_id", id_or_null(session.host_id)},
                     {"plugin_id", id_or_null(session.plugin_id)},
                     {"port_id", id_or_null(session.port_id)}};
    record["target_name"] = target_name;
    record["minutes"] = id_or_null(request.minutes);
    record["reason"] = request.reason;
    record["created_by"] = user;
    record["created_at"] = local_time_text(now_);
    record["ends_at"] = session.ends ? json(local_time_text(*session.ends)) : json(nullptr);
    // The session keeps this copy for dnd_sessions() and cancel_dnd(); later changes to the estate
    // do not alter it.
    session.record = record;

    for (const CheckRef ref : session_targets(session)) {
        check(ref)["dnd"] = true;
    }
    // The host's own flag is set besides those of its checks, so that a host without checks shows
    // the session too.
    if (session.scope == "host") {
        records_["hosts"][host_index_.at(*session.host_id)]["dnd"] = true;
    }
    sessions_.push_back(std::move(session));
    return record;
}

void Estate::end_session(std::size_t position)
{
    // Copied first because the next line destroys the entry. The session must be gone from the
    // list before covered() runs, or it would find itself and the flag would never clear.
    const Session ended = sessions_[position];
    sessions_.erase(sessions_.begin() + static_cast<std::ptrdiff_t>(position));
    for (const CheckRef ref : session_targets(ended)) {
        // Not simply false: a check whose own session ends stays silenced while a session on its
        // host goes on.
        check(ref)["dnd"] = covered(ref, nullptr);
    }
    if (ended.scope == "host") {
        // The host may have been removed by an edit since the session began.
        if (const auto it = host_index_.find(ended.host_id.value_or(0)); it != host_index_.end()) {
            records_["hosts"][it->second]["dnd"] = host_covered(it->first, nullptr);
        }
    }
}

void Estate::cancel_dnd(std::int64_t dnd_id)
{
    for (std::size_t n = 0; n < sessions_.size(); ++n) {
        if (int_member(sessions_[n].record, "id") == dnd_id) {
            end_session(n);
            derive();
            // Leaves at once, since the list has changed under the loop.
            return;
        }
    }
    throw HttpError(404, "Hittades inte");
}

std::vector<json> Estate::dnd_sessions() const
{
    std::vector<json> out;
    out.reserve(sessions_.size());
    for (const Session& session : sessions_) {
        out.push_back(session.record);
    }
    return out;
}

// Counts each check in full even when it is acknowledged or silenced, so handled problems still
// decide the overall word. "pending" and "ignored" appear in the total only, which can therefore
// exceed the sum of the other counts. An empty estate is "ok".
json Estate::status_payload(const std::string& server_version) const
{
    std::int64_t critical = 0;
    std::int64_t warning = 0;
    std::int64_t unknown = 0;
    std::int64_t stale = 0;
    std::int64_t ok = 0;
    std::int64_t total = 0;
    std::string worst = "ok";
    json problems = json::array();
    for (const bool port : {false, true}) {
        for (const json& record : records_[port ? "ports" : "plugins"]) {
            if (!record.is_object()) {
                continue;
            }
            const std::string status = text_member(record, "status");
            ++total;
            // A comparison adds 1 or 0.
            critical += status == "critical";
            warning += status == "warning";
            unknown += status == "unknown";
            stale += status == "stale";
            ok += status == "ok";
            if (overall_rank(status) > overall_rank(worst)) {
                worst = status;
            }
            // Takes in stale checks too; a client can tell handled entries by the two flags sent
            // along.
            if (!alarming(status)) {
                continue;
            }
            const json* host = host_of(record);
            json entry = json::object();
            // Read with a default because an edited record may lack the member.
            entry["host_id"] = record.value("host_id", json());
            entry["plugin_id"] = port ? json(nullptr) : record.value("plugin_id", json());
            entry["port_id"] = port ? record.value("port_id", json()) : json(nullptr);
            entry["status"] = status;
            entry["acknowledged"] = truthy_member(record, "acknowledged");
            entry["dnd"] = truthy_member(record, "dnd");
            entry["hard"] = record.value("hard", json(true));
            entry["host_name"] = host ? text_member(*host, "name") : std::string("?");
            entry["plugin_name"] = port ? json(nullptr) : record.value("name", json(""));
            entry["port_name"] = port ? record.value("name", json("")) : json(nullptr);
            problems.push_back(std::move(entry));
        }
    }
    json payload = json::object();
    payload["status"] = worst;
    payload["server_version"] = server_version;
    payload["server_time"] = local_time_text(now_);
    payload["summary"] = {{"critical", critical}, {"warning", warning}, {"unknown", unknown},
                          {"stale", stale},       {"ok", ok},           {"total", total}};
    payload["problems"] = std::move(problems);
    return payload;
}

// Builds the text on the first call after a change and then reuses it. The reference is good until
// the next derive(). A const call can write the cache, so calls from several threads need a lock
// outside.
const std::string& Estate::tree_text() const
{
    if (!tree_text_) {
        tree_text_ = json_text(records_);
    }
    return *tree_text_;
}

namespace {

json reversed(const json& rows)
{
    json out = json::array();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        out.push_back(*it);
    }
    return out;
}

} // namespace

// The outward order is newest first, the reverse of how the rows are kept.
json Estate::alarm_log() const
{
    return reversed(alarm_rows_);
}

// The callback sees the log as clients do, newest first, so the result is turned round again.
// Anything but a list empties the log. Positions may have moved, hence the new index of open
// alarms.
void Estate::edit_alarm_log(const std::function<void(json&)>& edit)
{
    json items = alarm_log();
    edit(items);
    alarm_rows_ = items.is_array() ? reversed(items) : json::array();
    index_open_alarms();
}

// Filters first and then cuts out the page, so "total" counts all matches. `page` and `limit` must
// be at least 1; the limit is used as a divisor.
json Estate::alarm_page(std::int64_t page, std::int64_t limit, bool active_only,
                        const std::string& query) const
{
    const std::string needle = fold_case(query);
    // Pointers, so that only the rows on the page are copied.
    std::vector<const json*> matched;
    for (auto it = alarm_rows_.rbegin(); it != alarm_rows_.rend(); ++it) {
        const json& row = *it;
        if (!row.is_object()) {
            continue;
        }
        if (active_only && !row.value("cleared_at", json()).is_null()) {
            continue;
        }
        // The search text may occur anywhere in the host or target name, with both sides folded.
        // An empty query lets every row through.
        if (!needle.empty()
            && fold_case(text_member(row, "host_name")).find(needle) == std::string::npos
            && fold_case(text_member(row, "target_name")).find(needle) == std::string::npos) {
            continue;
        }
        matched.push_back(&row);
    }
    json items = json::array();
    const auto count = static_cast<std::int64_t>(matched.size());
    // Tested by division, so that a huge page number cannot overflow the product below. With 45
    // matches and a limit of 20, page 3 gives rows 40 to 44, and page 4 fails the test and stays
    // empty.
    if (page - 1 <= count / limit) {
        const std::int64_t first = (page - 1) * limit;
        for (std::int64_t n = first; n < std::min(count, first + limit); ++n) {
            items.push_back(*matched[static_cast<std::size_t>(n)]);
        }
    }
    json answer = json::object();
    answer["total"] = count;
    answer["page"] = page;
    answer["items"] = std::move(items);
    return answer;
}

// A check without a known kind, or with a kind that has no metrics, answers with an empty list and
// not with an error.
json Estate::metric_labels(CheckRef ref) const
{
    const Kind* kind = ref.port ? &PORT_KIND : find_kind(text_member(check(ref), "name"));
    json labels = json::array();
    for (std::size_t n = 0; kind && n < kind->metric_count; ++n) {
        labels.push_back(kind->metrics[n].label);
    }
    return {{"labels", std::move(labels)}};
}

json Estate::plugin_metric_labels(std::int64_t host_id, std::int64_t plugin_id) const
{
    return metric_labels(plugin_or_404(host_id, plugin_id));
}

json Estate::port_metric_labels(std::int64_t host_id, std::int64_t port_id) const
{
    const CheckRef ref = port_or_404(port_id);
    // The port was found by its own id, so a path with the wrong host has to be refused here.
    if (int_member(check(ref), "host_id") != host_id) {
        throw HttpError(404, "Hittades inte");
    }
    return metric_labels(ref);
}

// Points on a grid of whole steps back from the simulated clock: a daily wave with noise, so that
// the same instant gives the same value in every answer.
json Estate::metric_series(CheckRef ref, const std::string& label, std::int64_t hours) const
{
    const Kind* kind = ref.port ? &PORT_KIND : find_kind(text_member(check(ref), "name"));
    const Metric* metric = nullptr;
    for (std::size_t n = 0; kind && n < kind->metric_count; ++n) {
        if (kind->metrics[n].label == label) {
            metric = &kind->metrics[n];
        }
    }
    if (!metric) {
        throw HttpError(404, "Mätvärdet finns inte");
    }
    // Up to 366 days. The limit also keeps the multiplication by 3600 far from overflow.
    if (hours < 1 || hours > 24 * 366) {
        throw HttpError(400, "Ogiltig tidsperiod");
    }
    constexpr std::int64_t MAX_POINTS = 240;
    const std::int64_t span = hours * 3600;
    // Whole minutes, rounded down, and at least one. One hour would give 15 seconds and gets 60,
    // hence 60 points; 24 hours give 360 seconds and 240 points.
    const std::int64_t step = std::max<std::int64_t>(60, span / MAX_POINTS / 60 * 60);
    const std::int64_t count = span / step;
    const std::int64_t now = now_.time_since_epoch().count();
    // Rounded down to a multiple of the step since the epoch, so the grid stays put while the
    // clock moves and later answers repeat the same instants.
    const std::int64_t last = now - (now % step);
    const std::uint64_t key = fnv(check_key(ref) + "/" + label);
    // A fixed shift of the wave for each check and label, from 0 to just under a full turn, so the
    // curves do not rise and fall together.
    const double phase =
        static_cast<double>(mix({seed_, key}) % 1000) / 1000.0 * 2.0 * std::numbers::pi;
    const double scale = std::pow(10.0, metric->decimals);
    json points = json::array();
    // Counts down so that the oldest point comes first and the newest lies at `last`.
    for (std::int64_t n = count - 1; n >= 0; --n) {
        const std::int64_t t = last - n * step;
        const double day =
            0.5
            + 0.5
                  * std::sin(2.0 * std::numbers::pi * static_cast<double>(t % 86400) / 86400.0
                             + phase);
        // Seeded with the instant itself, so a point keeps its value whatever time range is asked
        // for.
        Random noise(mix({seed_, key, static_cast<std::uint64_t>(t)}));
        // The weights add up to 1, so the value stays between `low` and `high`. For "used", 35 to
        // 82, a wave and a noise of 0.5 each give 35 + 47 * 0.5 = 58.5.
        const double value =
            metric->low + (metric->high - metric->low) * (0.7 * day + 0.3 * noise.unit());
        json point = json::object();
        point["t"] = local_time_text(Time{std::chrono::seconds{t}});
        // Rounds to the metric's decimals: with 2 of them, 1.2345 becomes 123.45, then 123, then
        // 1.23.
        point["v"] = std::round(value * scale) / scale;
        points.push_back(std::move(point));
    }
    json answer = json::object();
    answer["points"] = std::move(points);
    answer["unit"] = metric->unit.empty() ? json(nullptr) : json(metric->unit);
    return answer;
}

json Estate::plugin_metric_series(std::int64_t host_id, std::int64_t plugin_id,
                                  const std::string& label, std::int64_t hours) const
{
    return metric_series(plugin_or_404(host_id, plugin_id), label, hours);
}

json Estate::port_metric_series(std::int64_t host_id, std::int64_t port_id,
                                const std::string& label, std::int64_t hours) const
{
    const CheckRef ref = port_or_404(port_id);
    // As for the labels, the host in the path must own the port before any series is made.
    if (int_member(check(ref), "host_id") != host_id) {
        throw HttpError(404, "Hittades inte");
    }
    return metric_series(ref, label, hours);
}

} // namespace korvel::sim::detail
