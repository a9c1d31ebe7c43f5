// The Tarnwicket's operating configuration as the utility holds it, and its
// 178-byte wire image. The device firmware reads the image byte for byte, so
// the encoding below is explicit (little-endian integers, IEEE single floats)
// and does not depend on how the compiler lays out the struct.
//
// The image also carries the rule count and the implicit action. Those
// belong to the rules (rules_state): a configuration compile never touches
// them, and the image is put together from both records when it is shown or
// sent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/payload.h"
#include "rules/rules.h"

constexpr size_t station_config_size = 178;
constexpr int digi_path_entries = 8;
constexpr int digi_path_entry_size = 8;
constexpr size_t beacon_comment_size = 44;

struct station_config {
    uint32_t host_baud;
    uint32_t dstar_baud;
    uint32_t tnc_baud;
    int32_t altitude;                 // meters
    float base_lat;                   // degrees, north positive
    float base_lon;                   // degrees, east positive
    char call_sign[8];                // at most 6 characters, upper case
    uint16_t ssid;
    uint16_t fixed_word_1;
    uint16_t fixed_word_2;
    uint16_t fixed_word_3;
    uint16_t fixed_word_4;
    uint16_t nsr_enabled;
    uint16_t default_baud_is_dstar;   // selects the default connect rate
    uint16_t dupe_window;
    uint16_t beacon_interval;
    uint16_t beacon_icon;             // table character high, symbol code low
    uint16_t log_port;
    uint16_t halt_on_error;
    uint16_t drop_mangled;
    uint16_t fix_valid;
    uint16_t pass_without_position;
    uint16_t call_rate_limit;
    // (the implicit action and rule count of rules_state go here in the image)
    uint16_t fixed_word_5;
    char digi_path[digi_path_entries][digi_path_entry_size];  // NUL only when shorter than 8
    char beacon_comment[beacon_comment_size];
};

// The live record and the state kept beside it (never sent to the device).
struct station_state {
    station_config config{};
    int32_t digi_path_count = 0;   // entries the last digipath stored
    bool config_processed = false; // the record is a configuration file compiled to its end
    // A compile stopped at a faulty line: the record holds the defaults and
    // the lines before the fault, so download asks before sending it.
    bool last_compile_failed = false;
    // The last configure could not open its file: the record is what it was
    // before, and download asks before sending it, as after a faulty line.
    bool last_file_unread = false;
};

// The built-in defaults.
extern const station_config default_config;

// Copies default_config over the whole record and clears digi_path_count.
// config_processed is left alone.
void reset_station_config(station_state& st);

// The rate `connect` uses by default and the summary brackets.
uint32_t default_connect_rate(const station_config& c);

// The 178 bytes that travel to the device: the configuration with the rule
// count and implicit action of `rules` in their places.
void encode_station_image(const station_config& c, const rules_state& rules, uint8_t out[station_config_size]);

// What a download sends, built once: the image above and the rule table's
// records up to its count, never past the table whatever the count holds
// (it is a plain 16-bit field). The transfer, the ledger and station diff
// all take these bytes.
download_payload build_payload(const station_config& c, const rules_state& rules);

// The reverse of encode_station_image: the configuration, and the rule count
// and implicit action the image carries, read back from `in` (a record kept
// of an earlier download).
void decode_station_image(const uint8_t in[station_config_size], station_config& c, rules_state& rules);
