// The bytes a download sends, built once from what is compiled
// (config/station_config.h, build_payload): the 178-byte configuration
// record and the rule records, 28 bytes each, one after another. The
// transfer sends exactly these and the ledger keeps exactly these, so what
// the ledger says was sent is what went on the wire; download/ moves bytes
// and knows nothing of what they mean.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct download_payload {
    std::vector<uint8_t> config;
    std::vector<uint8_t> rules;
};

// The SHA-256 of a payload as it goes on the line, the configuration image
// then the rule records, in lower-case hex: what a download names what it
// sent by, and what station diff names what a download would send by.
std::string payload_sha256(const download_payload& payload);
