/*
 * Lends the stored cookies to a call and takes back only the differences. for_call copies out the
 * lines still alive; after the call, merge compares that copy with the lines the call ended with,
 * applies what changed and trims the jar to its limits. Nothing here locks, so threads that share
 * a jar must take turns.
 */
#include "api/cookie_jar.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <string_view>

namespace korvel {

namespace {

constexpr std::string_view HTTP_ONLY_PREFIX = "#HttpOnly_";

std::vector<std::string> split_tabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // Without a further tab the count is npos - start, which substr cuts to the rest of the
        // line. A trailing tab yields an empty last field, so a cookie with an empty value still
        // has seven.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

bool expired(const CookieFields& cookie, std::time_t now)
{
    return cookie.expires != 0 && cookie.expires <= now;
}

} // namespace

std::optional<CookieFields> cookie_fields(const std::string& line)
{
    const std::vector<std::string> fields = split_tabs(line);
    if (fields.size() != 7) {
        return std::nullopt;
    }
    std::string domain = fields[0];
    if (domain.starts_with(HTTP_ONLY_PREFIX)) {
        domain.erase(0, HTTP_ONLY_PREFIX.size());
    }
    CookieFields out;
    out.key = domain + '\t' + fields[2] + '\t' + fields[5];
    // ".a.com" and "a.com" share one host limit, while their keys, which keep the dot, stay apart.
    out.host = domain.starts_with('.') ? domain.substr(1) : domain;
    out.size = fields[5].size() + fields[6].size();
    try {
        out.expires = std::stoll(fields[4]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return out;
}

CookieLines CookieJar::for_call(std::time_t now)
{
    CookieLines lines;
    lines.reserve(cookies_.size());
    std::erase_if(cookies_, [now](const auto& entry) { return expired(entry.second.fields, now); });
    for (const auto& [key, cookie] : cookies_) {
        lines.emplace(key, cookie.line);
    }
    return lines;
}

void CookieJar::merge(const CookieLines& before, const CookieLines& after)
{
    for (const auto& [key, line] : after) {
        const auto old = before.find(key);
        // Skipping also keeps the old `set`: being carried does not make a cookie younger.
        if (old != before.end() && old->second == line) {
            continue;
        }
        std::optional<CookieFields> fields = cookie_fields(line);
        if (!fields || fields->size > COOKIE_BYTES_MAX) {
            // The call replaced the old value, so that must not stay either.
            cookies_.erase(key);
            continue;
        }
        cookies_[key] = Cookie{line, std::move(*fields), ++last_set_};
    }
    for (const auto& [key, line] : before) {
        if (!after.contains(key)) {
            cookies_.erase(key);
        }
    }
    trim();
}

void CookieJar::trim()
{
    std::unordered_map<std::string, std::vector<Cookies::iterator>> by_host;
    for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
        by_host[it->second.fields.host].push_back(it);
    }
    for (auto& [host, members] : by_host) {
        drop_oldest(members, COOKIES_PER_HOST);
    }
    // Collected afresh, since the host pass may have erased entries and so invalidated their
    // iterators.
    if (cookies_.size() > COOKIES_TOTAL) {
        std::vector<Cookies::iterator> all;
        all.reserve(cookies_.size());
        for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
            all.push_back(it);
        }
        drop_oldest(all, COOKIES_TOTAL);
    }
}

void CookieJar::drop_oldest(std::vector<Cookies::iterator>& members, std::size_t keep)
{
    if (members.size() <= keep) {
        return;
    }
    // With 53 members and keep 50, cut is at index 3: the three smallest `set` values end up
    // before it.
    const auto cut = members.end() - static_cast<std::ptrdiff_t>(keep);
    std::nth_element(members.begin(), cut, members.end(),
                     [](const auto& a, const auto& b) { return a->second.set < b->second.set; });
    for (auto it = members.begin(); it != cut; ++it) {
        // Erasing from an unordered_map leaves iterators to other entries valid.
        cookies_.erase(*it);
    }
}

} // namespace korvel
