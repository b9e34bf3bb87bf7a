#pragma once
// The one rule for what the program accepts as a server address, read by curl's own URL
// parser so that no spelling that curl reads differently gets through.

#include <string>

namespace korvel {

enum class AddressFault {
    none,
    unreadable,  // curl cannot read it as a URL (no host part among others)
    scheme,      // a scheme other than http or https, or none
    credentials, // a user name, password or login options in any spelling
};

struct AddressCheck {
    AddressFault fault = AddressFault::none;
    // Swedish, with curl's own text in brackets where it has one; empty when accepted.
    std::string reason;
};

// http or https, a host, and no user information. Without scheme guessing.
AddressCheck check_server_address(const std::string& address);

// The Swedish cause for a failure of curl's URL parser (a CURLUcode), with curl's text.
std::string url_failure_text(int curl_url_code);

} // namespace korvel
