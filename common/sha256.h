// SHA-256 (FIPS 180-4), small and dependency-free: the ledger names
// each record sent and each firmware file by its digest, so that another
// tool can tell whether two sends were byte for byte the same.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The digest is written as hex_text writes bytes.
#include "common/hex.h"

class sha256 {
public:
    using digest = std::array<uint8_t, 32>;

    sha256();
    // Adds `n` bytes; may be called any number of times.
    void update(const void* data, size_t n);
    // The digest of everything added. The object is spent afterwards.
    digest finish();

private:
    void block(const uint8_t* p);

    std::array<uint32_t, 8> h_;
    std::array<uint8_t, 64> buf_{};
    size_t held_ = 0;
    uint64_t total_ = 0;  // bytes added
};

// The digest of `n` bytes, as 64 lower-case hexadecimal digits.
std::string sha256_hex(const void* data, size_t n);
std::string sha256_hex(const std::string& bytes);
