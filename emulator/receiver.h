// The download receiver: length-prefixed, CRC-checked packets, one reply
// byte each, assembling the "conf" and "rules" files.
#pragma once

#include "emulator/time.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <cstdint>
#include <map>
#include <vector>

struct device;

struct download_files {
    std::vector<uint8_t> conf;
    std::vector<uint8_t> rules;
    bool conf_announced = false;
    bool rules_announced = false;
    size_t conf_size = 0;   // the sizes the command packets announced
    size_t rules_size = 0;
};

enum class packet_phase { length_high, length_low, body, discard };
enum class download_file { none, conf, rules };

struct receiver_state {
    packet_phase phase = packet_phase::length_high;
    uint8_t packet[64] = {};
    size_t have = 0;    // bytes of the packet received so far
    size_t length = 0;  // its length field
    emu_time last_byte{};
    int number = 1;                 // number of the packet being received
    std::map<int, int> receptions;  // how often each packet number arrived
    download_file file = download_file::none;
    size_t remaining = 0;  // data bytes still announced for `file`
    download_files files;
};

// CRC-16 register (polynomial 0x1021, start 0xFFFF, bytes entering at the
// low end) after `len` bytes; a packet with its CRC in place gives 0.
uint16_t packet_crc(const uint8_t* bytes, size_t len);

void receiver_start(device& dev);
void receiver_byte(device& dev, uint8_t byte, emu_time at);
void receiver_tick(device& dev, emu_time now);
bool receiver_next_timer(const device& dev, emu_time& when);

struct emu_options;

// A download ended with the finish packet: write the files of --save-dir and
// print the decoded records for --decode (on `out`).
void finish_download(const emu_options& opt, const download_files& files, FILE* out,
                     const std::function<void(const std::string&)>& log);
