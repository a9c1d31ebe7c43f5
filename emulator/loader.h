// The firmware loader: ENQ prompt, SYN and identifier handshake, then one
// reply code per Intel HEX record line.
#pragma once

#include "emulator/time.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct device;

struct programmed_record {
    uint32_t address;
    std::vector<uint8_t> data;
};

enum class loader_phase { sync, identifier, records };

struct loader_state {
    loader_phase phase = loader_phase::sync;
    bool prompt_pending = false;
    emu_time prompt_at{};
    std::string window;     // the last bytes received, to spot the identifier
    std::string line;       // the record line being received
    bool overflow = false;  // the line outgrew its 300-byte buffer
    std::string last_line;  // to recognise a resent line
    int record = 0;         // number of the distinct line last received
    int sends = 0;          // how often that line has come
    uint32_t base = 0;      // from extended segment or linear address records
    std::vector<programmed_record> image;
};

// Reply codes to a record line.
enum : uint8_t {
    loader_ack = 0x06,
    loader_no_start = 0x11,
    loader_bad_checksum = 0x12,
    loader_invalid = 0x15,
    loader_overflow = 0x17,
};

void loader_start(device& dev, emu_time now);
void loader_byte(device& dev, uint8_t byte, emu_time at);
void loader_tick(device& dev, emu_time now);
bool loader_next_timer(const device& dev, emu_time& when);

// The reply a loader gives to one record line (without its CR), and the
// record's fields when it is valid.
struct hex_record {
    uint8_t type = 0;
    uint16_t offset = 0;
    std::vector<uint8_t> data;
};
uint8_t check_record_line(const std::string& line, bool overflow, hex_record& rec);

struct emu_options;

// An upload ended with the end of file record: write --save-image.
void finish_upload(const emu_options& opt, const std::vector<programmed_record>& image,
                   const std::function<void(const std::string&)>& log);
