/*
 * Makes JSON tree payloads from a seeded random engine, derives later states of them, and keeps
 * answer texts on disk. Generator works from the leaf count up to hosts, sites, regions and
 * countries, and writes the groups before the hosts with their leaves. The functions that change a
 * payload work on their own copy and draw nothing at random: the pass number alone shifts which
 * entries they pick, so successive passes differ yet can be repeated.
 */
#include "bench/payload_gen.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace korvel::bench {

namespace {

using nlohmann::json;

constexpr int CHECKS_PER_HOST = 8;
constexpr int PORTS_PER_HOST = 2;
constexpr int HOSTS_PER_SITE = 50;
constexpr int SITES_PER_REGION = 5;
constexpr int REGIONS_PER_COUNTRY = 4;

constexpr std::array<const char*, CHECKS_PER_HOST> CHECK_NAMES{
    "ping", "cpu", "load", "disk /", "disk /var", "memory", "ntp", "http"};

// The weight is a percentage; status() relies on the weights adding up to 100.
struct Weighted {
    const char* word;
    int weight;
};
// Every status word, most of them rare, as in a healthy estate.
constexpr std::array<Weighted, 8> STATUS_WEIGHTS{{{"ok", 70},
                                                  {"warning", 8},
                                                  {"critical", 6},
                                                  {"unknown", 3},
                                                  {"pending", 4},
                                                  {"stale", 3},
                                                  {"ignored", 3},
                                                  {"none", 3}}};

// Decides which leaves can be acknowledged, soft or failing, and which leaf status a host takes
// over.
bool alarming(const std::string& status)
{
    return status == "stale" || status == "unknown" || status == "warning" || status == "critical";
}

// All draws come from one engine, so their order is part of the result: adding, removing or moving
// a draw changes every value drawn after it for the same seed.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : random_(seed) {}

    json payload(int leaves)
    {
        // Whole hosts only, and at least one: 25 leaves give 2 hosts. The levels above round up,
        // so that the last, partly filled one exists: 10000 leaves give 1000 hosts, 20 sites, 4
        // regions and 1 country.
        const int hosts = std::max(1, leaves / (CHECKS_PER_HOST + PORTS_PER_HOST));
        const int sites = (hosts + HOSTS_PER_SITE - 1) / HOSTS_PER_SITE;
        const int regions = (sites + SITES_PER_REGION - 1) / SITES_PER_REGION;
        const int countries = (regions + REGIONS_PER_COUNTRY - 1) / REGIONS_PER_COUNTRY;

        json groups = json::array();
        for (int c = 0; c < countries; ++c) {
            groups.push_back(group(country_id(c), "Land " + std::to_string(c + 1), json()));
        }
        for (int r = 0; r < regions; ++r) {
            // One region hangs under a group that the payload lacks.
            const json parent = r == regions - 1 && regions > 1
                                    ? json(MISSING_GROUP)
                                    : json(country_id(r / REGIONS_PER_COUNTRY));
            groups.push_back(group(region_id(r), "Region " + std::to_string(r + 1), parent));
        }
        for (int s = 0; s < sites; ++s) {
            groups.push_back(group(site_id(s), "Site " + std::to_string(s + 1),
                                   json(region_id(s / SITES_PER_REGION))));
        }
        // Children listed before their parents, so ancestors are made ahead when needed.
        std::shuffle(groups.begin(), groups.end(), random_);

        json host_list = json::array();
        json plugins = json::array();
        json ports = json::array();
        // Leaves are made before their host, because the host's status is taken from theirs.
        for (int h = 0; h < hosts; ++h) {
            const int host_id = h + 1;
            std::vector<std::string> leaf_statuses;
            for (int p = 0; p < CHECKS_PER_HOST; ++p) {
                plugins.push_back(leaf(host_id, "plugin_id", p + 1, CHECK_NAMES[std::size_t(p)],
                                       "last_success_at"));
                leaf_statuses.push_back(plugins.back()["status"]);
            }
            for (int p = 0; p < PORTS_PER_HOST; ++p) {
                // Port ids run on through the whole estate, 5 and 6 for the third host, while
                // plugin ids start again from 1 at each host and identify a check only together
                // with host_id.
                const int port_id = h * PORTS_PER_HOST + p + 1;
                ports.push_back(leaf(host_id, "port_id", port_id, "ge-0/0/" + std::to_string(p + 1),
                                     "collected_at"));
                leaf_statuses.push_back(ports.back()["status"]);
            }
            host_list.push_back(host(h, leaf_statuses, sites));
        }
        return {{"groups", groups}, {"hosts", host_list}, {"plugins", plugins}, {"ports", ports}};
    }

private:
    // Sites would reach this id only after 800000 of them. The orphaned region uses the number
    // itself, orphaned hosts the three after it.
    static constexpr int MISSING_GROUP = 900000;

    // Groups of all levels share one id space, so each level has its own range; they stay apart up
    // to 999 countries and 99000 regions.
    static int country_id(int c) { return 1 + c; }
    static int region_id(int r) { return 1000 + r; }
    static int site_id(int s) { return 100000 + s; }

    bool chance(int percent)
    {
        // The draw is 0 to 99, so 0 percent never holds and 100 always does.
        return std::uniform_int_distribution<int>(0, 99)(random_) < percent;
    }
    int number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::string status()
    {
        int pick = number(0, 99);
        // Walks the weights, taking each off the pick until it falls inside one: a pick of 75
        // passes "ok", leaves 5, and lands in the 8 of "warning". With weights adding up to 100
        // the return after the loop isn't reached.
        for (const Weighted& w : STATUS_WEIGHTS) {
            if (pick < w.weight) {
                return w.word;
            }
            pick -= w.weight;
        }
        return "ok";
    }

    std::string time_text()
    {
        char text[32];
        // Zero-padded to a fixed 19 characters, so the texts sort in order of time.
        std::snprintf(text, sizeof text, "2024-05-%02d %02d:%02d:%02d", number(1, 28),
                      number(0, 23), number(0, 59), number(0, 59));
        return text;
    }

    json group(int id, const std::string& name, const json& parent)
    {
        // Status and flags are drawn independently of what lies below the group, so has_acked can
        // be true with no acknowledged leaf under it.
        json record = {{"id", id},
                       {"name", name},
                       {"status", status()},
                       {"parent_id", parent},
                       {"dnd", chance(1)},
                       {"has_dnd", chance(10)},
                       {"has_acked", chance(20)}};
        return record;
    }

    // Serves checks and ports alike; the two member names passed in are where their records differ
    // in shape.
    json leaf(int host_id, const char* id_member, int id, const std::string& name,
              const char* time_member)
    {
        const std::string word = status();
        // The chance is drawn only for an alarming status, so the number of draws per leaf varies
        // with the status, here and in the record below.
        const bool acknowledged = alarming(word) && chance(25);
        const bool dnd = chance(3);
        json record = {{"host_id", host_id},
                       {id_member, id},
                       {"name", name},
                       {"status", word},
                       {"output_text", output(word)},
                       {time_member, time_text()},
                       {"acknowledged", acknowledged},
                       {"acknowledged_by_name", acknowledged && chance(70) ? "Eva Lind" : ""},
                       {"dnd", dnd},
                       {"hard", !(alarming(word) && chance(40))},
                       {"consecutive_failures", alarming(word) ? number(1, 3) : 0},
                       {"max_attempts", 3}};
        // Otherwise the member is absent, not empty.
        if (chance(2)) {
            record["suppressed_reason"] = "underhållsfönster";
        }
        // About half the estate answers like a server newer than 1.0.18.
        if (chance(50)) {
            record["handled"] = alarming(word) && (acknowledged || dnd);
        }
        return record;
    }

    std::string output(const std::string& word)
    {
        char text[96];
        // An "ok" leaf reports 0% loss and any other at least 1%, so text and status agree on that
        // figure.
        std::snprintf(text, sizeof text, "%s - %d.%d%% used, rtt %d.%d ms, %d%% loss",
                      word == "ok" ? "OK" : "CHECK", number(0, 99), number(0, 9), number(0, 40),
                      number(0, 9), word == "ok" ? 0 : number(1, 100));
        return text;
    }

    json host(int index, const std::vector<std::string>& leaf_statuses, int sites)
    {
        // Consecutive hosts fill a site, 0 to 49 the first and 50 to 99 the second.
        json group_id = site_id(index / HOSTS_PER_SITE % sites);
        // Fixed positions, not draws, so the odd cases occur in every estate large enough: hosts
        // 7, 107 and 207 have no group, while 13, 213 and 413 point to 900002, 900001 and 900003.
        if (index % 100 == 7) {
            group_id = nullptr; // no group
        } else if (index % 200 == 13) {
            group_id = MISSING_GROUP + 1 + index % 3; // a group that the payload lacks
        }
        char name[16];
        // The padding to five digits is what SEARCH_TEXT counts on: "srv-001" finds srv-00100 to
        // srv-00199, 100 of 10000 hosts.
        std::snprintf(name, sizeof name, "srv-%05d", index);
        // The comparison knows only alarming or not, and max_element returns the first of equals:
        // the host gets its first alarming leaf status, not the most severe, or its first leaf's
        // status when none is alarming.
        const std::string word = *std::max_element(
            leaf_statuses.begin(), leaf_statuses.end(),
            [](const std::string& a, const std::string& b) { return alarming(a) < alarming(b); });
        // The address spells the index in base 256, which keeps it unique per host: index 300
        // becomes 10.0.1.44.
        json record = {{"id", index + 1},
                       {"group_id", group_id},
                       {"name", name},
                       {"address", "10." + std::to_string(index / 65536) + "."
                                       + std::to_string(index / 256 % 256) + "."
                                       + std::to_string(index % 256)},
                       {"status", word},
                       {"dnd", chance(1)},
                       {"has_dnd", chance(5)},
                       {"has_acked", chance(10)}};
        if (chance(50)) {
            record["handled"] = false;
        }
        return record;
    }

    std::mt19937_64 random_;
};

} // namespace

json with_changed_checks(json payload, int percent, int pass)
{
    static constexpr std::array<const char*, 3> WORDS{"critical", "warning", "ok"};
    int n = 0;
    for (const char* list : {"plugins", "ports"}) {
        for (json& check : payload[list]) {
            // The count runs on across both lists and includes skipped entries. At 1 percent, pass
            // 0 changes entries 0, 100 and 200, and pass 1 changes 99 and 199.
            if ((n++ + pass) % 100 >= percent) {
                continue;
            }
            const std::string before = check["status"];
            // An entry that already has the pass's word becomes "unknown", so the status differs
            // in every picked entry. The index needs a pass of 0 or more.
            check["status"] =
                before == WORDS[std::size_t(pass % 3)] ? "unknown" : WORDS[std::size_t(pass % 3)];
            check["output_text"] = "changed in pass " + std::to_string(pass);
            check["acknowledged"] = !check["acknowledged"].get<bool>();
        }
    }
    return payload;
}

json with_churned_hosts(json payload, int percent, int pass)
{
    // Needs a percent from 1 to 100, as the step is a divisor below. It is a whole number: 5 gives
    // every 20th host, 30 every third.
    const int step = 100 / percent;
    json& hosts = payload["hosts"];
    const std::size_t count = hosts.size();
    // New ids above every id in use; the removed hosts' checks go with them.
    const int first_new = 10'000'000 + pass * 1'000'000;
    std::set<int> removed;
    json kept = json::array();
    json added = json::array();
    for (std::size_t i = 0; i < count; ++i) {
        const int id = hosts[i]["id"];
        if (int(i + std::size_t(pass)) % step == 0) {
            removed.insert(id);
            // The copy keeps group, status and address; only id and name are new. In pass 2 host
            // 41 becomes 12000041.
            json fresh = hosts[i];
            fresh["id"] = first_new + id;
            fresh["name"] = "new-" + std::to_string(first_new + id);
            added.push_back(fresh);
            continue;
        }
        kept.push_back(hosts[i]);
    }
    for (json& host : added) {
        kept.push_back(host);
    }
    // Assigns through the reference into the payload, with the new hosts after all the kept ones.
    hosts = kept;
    for (const char* list : {"plugins", "ports"}) {
        json checks = json::array();
        json new_checks = json::array();
        for (json& check : payload[list]) {
            const int host_id = check["host_id"];
            if (removed.contains(host_id)) {
                json fresh = check;
                fresh["host_id"] = first_new + host_id;
                // Port ids are unique across the estate and move by the same offset as the host; a
                // plugin_id counts within its host and can stay.
                if (fresh.contains("port_id")) {
                    fresh["port_id"] = first_new + fresh["port_id"].get<int>();
                }
                new_checks.push_back(fresh);
            } else {
                checks.push_back(check);
            }
        }
        for (json& check : new_checks) {
            checks.push_back(check);
        }
        payload[list] = checks;
    }
    return payload;
}

json make_tree_payload(int leaves, std::uint64_t seed)
{
    // A new generator for each call, so no draws carry over from an earlier payload.
    return Generator(seed).payload(leaves);
}

std::size_t TextFiles::add(const std::string& text)
{
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // number is handed out. Binary mode keeps the bytes as they are.
    std::ofstream(path(count_), std::ios::binary) << text;
    return count_++;
}

std::string TextFiles::read(std::size_t at) const
{
    // Opened at its end, so that tellg gives the size to allocate before the read starts again
    // from 0. The number must be one that add returned.
    std::ifstream file(path(at), std::ios::binary | std::ios::ate);
    std::string text(static_cast<std::size_t>(file.tellg()), '\0');
    file.seekg(0);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

std::string TextFiles::path(std::size_t at) const
{
    // The number is the file name, and the folder goes with its QTemporaryDir, so the texts last
    // as long as this object.
    return dir_.filePath(QString::number(at)).toStdString();
}

} // namespace korvel::bench
