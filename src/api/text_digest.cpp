#include "api/text_digest.h"

// Header-only: the hash is compiled into this file, no library to link or ship.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace korvel {

TextDigest text_digest(std::string_view text)
{
    const XXH128_hash_t hash = XXH3_128bits(text.data(), text.size());
    return {text.size(), hash.low64, hash.high64};
}

} // namespace korvel
