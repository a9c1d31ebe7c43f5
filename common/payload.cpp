/*
 * Digests a payload's configuration image and then its rule records as one stream, and returns the
 * digest as lower-case hex.
 */
#include "common/payload.h"

#include "common/hex.h"
#include "common/sha256.h"

std::string payload_sha256(const download_payload& payload)
{
    sha256 digest;
    digest.update(payload.config.data(), payload.config.size());
    digest.update(payload.rules.data(), payload.rules.size());
    const sha256::digest d = digest.finish();
    return hex_text(d.data(), d.size());
}
