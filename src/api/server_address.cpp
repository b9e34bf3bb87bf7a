#include "api/server_address.h"

#include <memory>

#include <curl/curl.h>

namespace korvel {
namespace {

const char* const SCHEME_TEXT = "adressen måste börja med http:// eller https://";

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// A part of the parsed URL; false when the URL has no such part.
bool has_part(CURLU* url, CURLUPart part, std::string* value = nullptr)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) {
        return false;
    }
    if (value != nullptr) {
        *value = text;
    }
    curl_free(text);
    return true;
}

} // namespace

std::string url_failure_text(int curl_url_code)
{
    const auto code = static_cast<CURLUcode>(curl_url_code);
    const std::string curl_text = curl_url_strerror(code);
    switch (code) {
    case CURLUE_BAD_SCHEME:
    case CURLUE_UNSUPPORTED_SCHEME:
    case CURLUE_NO_SCHEME:
    case CURLUE_BAD_SLASHES:
        return std::string(SCHEME_TEXT) + " (" + curl_text + ")";
    default:
        return curl_text;
    }
}

AddressCheck check_server_address(const std::string& address)
{
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) {
        return {AddressFault::unreadable, curl_easy_strerror(CURLE_OUT_OF_MEMORY)};
    }
    // Flags 0: no scheme is guessed, and only schemes that curl supports are read.
    if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0);
        rc != CURLUE_OK) {
        const bool scheme = rc == CURLUE_BAD_SCHEME || rc == CURLUE_UNSUPPORTED_SCHEME
                            || rc == CURLUE_NO_SCHEME || rc == CURLUE_BAD_SLASHES;
        return {scheme ? AddressFault::scheme : AddressFault::unreadable, url_failure_text(rc)};
    }
    std::string scheme;
    has_part(url.get(), CURLUPART_SCHEME, &scheme); // curl gives it in lower case
    if (scheme != "http" && scheme != "https") {
        return {AddressFault::scheme,
                std::string(SCHEME_TEXT) + " (Protocol \"" + scheme + "\" not supported)"};
    }
    // An empty user ("http://@host") counts too: curl would still send it. curl finds these
    // parts also after "http:/" or "http:///", which a check of the text after "://" missed.
    if (has_part(url.get(), CURLUPART_USER) || has_part(url.get(), CURLUPART_PASSWORD)
        || has_part(url.get(), CURLUPART_OPTIONS)) {
        return {AddressFault::credentials,
                "adressen får inte innehålla användarnamn eller lösenord"};
    }
    std::string host;
    if (!has_part(url.get(), CURLUPART_HOST, &host) || host.empty()) {
        return {AddressFault::unreadable, curl_url_strerror(CURLUE_NO_HOST)};
    }
    return {};
}

} // namespace korvel
