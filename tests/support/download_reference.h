// Reference packets and records for download cases, written out
// independently of the utility's framing and encoders, for the loopback
// tests, the emulator tests and the benchmarks alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

std::string hex(std::initializer_list<int> values);
std::string zeros(size_t n);
std::string u16le(unsigned v);

// CRC-16 in the direct (non-augmented) form, polynomial 0x1021, most
// significant bit first, no reflection, no final XOR.
uint16_t direct_crc(uint16_t reg, const uint8_t* p, size_t n);
// What the utility's register started at 0xFFFF gives over `data`.
uint16_t direct_crc(const std::string& data);

// A framed packet: length, payload, CRC.
std::string packet(const std::string& payload);
std::string command_packet(const std::string& name, const std::string& size_text);
// Every packet of a complete transfer, in order.
std::vector<std::string> transfer_packets(const std::string& conf, const std::string& rules);
// Packet i sent sends[i] times; packets beyond sends never sent. An empty
// sends means each packet once.
std::string sent_packets(const std::vector<std::string>& packets, std::vector<int> sends = {});

// A station file setting every keyword, the compiler's line for it, and its
// record with the rules' implicit action and count.
extern const std::string station_file;
extern const std::string station_processed;
std::string configuration_record(unsigned implicit_action, unsigned rule_count);
// The record of the default configuration.
std::string default_record();

// Rule lines with their records; the record's last two bytes are the line
// number, added per line.
struct rule_template {
    const char* line;
    std::string record_head;  // bytes 0 to 25
};
const std::vector<rule_template>& rule_templates();

// A rules file with the records it compiles to, for the download cases.
struct reference_rules {
    std::string file;
    std::string records;
    std::string processed;  // the compiler's summary line
    unsigned implicit_action;
    unsigned count;
};
reference_rules no_rules();
reference_rules one_rule();
reference_rules fifty_rules();
