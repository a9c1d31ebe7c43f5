/*
 * Holds the built-in configuration and turns a station_config, together with the rules' count and
 * implicit action, into the device's 178-byte little-endian image and back. encode_station_image
 * writes the fields in one fixed order, with the two rule words between call_rate_limit and
 * fixed_word_5. decode_station_image reads that same order and those offsets, so a field moved in
 * one must move in the other. build_payload puts the image in front of the rule records for a
 * download.
 */
#include "config/station_config.h"

#include <cstring>

#include "common/wire.h"

// The built-in position is 0, 0: a station that still shows it has plainly
// not been given its own, and nothing in the device treats it as special.
const station_config default_config = {
    19200, 9600, 19200, 0, 0.0f, 0.0f,
    {'N', 'O', 'T', 'S', 'E', 'T', 0, 0},
    0,                   // ssid
    3, 6, 0, 0,          // fixed words 1 to 4
    0,                   // nsr_enabled
    1,                   // default_baud_is_dstar
    28, 600, 0x2F23,     // dupe window, beacon interval, icon "/#"
    1, 0, 1, 1, 0,       // log, halt on error, drop mangled, fix valid, pass w/o position
    0,                   // call rate limit
    0,                   // fixed word 5
    {},
    {},
};

void reset_station_config(station_state& st)
{
    st.config = default_config;
    // digi_path_count lives beside the record rather than in it, so copying the defaults alone
    // would keep the count of the last stored path.
    st.digi_path_count = 0;
}

uint32_t default_connect_rate(const station_config& c)
{
    // Any nonzero flag picks the D-STAR rate; with the defaults (flag 1) that gives 9600 rather
    // than 19200.
    return c.default_baud_is_dstar != 0 ? c.dstar_baud : c.host_baud;
}

void encode_station_image(const station_config& c, const rules_state& rules, uint8_t out[station_config_size])
{
    uint8_t* p = out;
    p = put_u32le(p, c.host_baud);
    p = put_u32le(p, c.dstar_baud);
    p = put_u32le(p, c.tnc_baud);
    // The signed altitude travels as its two's-complement bit pattern and decode casts it back, so
    // -5 goes out as 0xFFFFFFFB and returns as -5.
    p = put_u32le(p, static_cast<uint32_t>(c.altitude));
    p = put_f32le(p, c.base_lat);
    p = put_f32le(p, c.base_lon);
    std::memcpy(p, c.call_sign, sizeof c.call_sign);
    p += sizeof c.call_sign;
    // The 19 two-byte words follow 24 bytes of integers and floats and 8 of call sign: 24 + 8 + 38
    // = 70, then 64 bytes of path and 44 of comment make the 178.
    const uint16_t words[] = {
        c.ssid, c.fixed_word_1, c.fixed_word_2, c.fixed_word_3, c.fixed_word_4,
        c.nsr_enabled, c.default_baud_is_dstar, c.dupe_window, c.beacon_interval,
        c.beacon_icon, c.log_port, c.halt_on_error, c.drop_mangled, c.fix_valid,
        c.pass_without_position, c.call_rate_limit, rules.implicit_action, rules.rule_count,
        c.fixed_word_5,
    };
    for (uint16_t w : words)
        p = put_u16le(p, w);
    std::memcpy(p, c.digi_path, sizeof c.digi_path);
    p += sizeof c.digi_path;
    std::memcpy(p, c.beacon_comment, sizeof c.beacon_comment);
}

download_payload build_payload(const station_config& c, const rules_state& rules)
{
    download_payload payload;
    payload.config.resize(station_config_size);
    encode_station_image(c, rules, payload.config.data());
    // rule_count is a plain 16-bit field that may exceed rule_limit, so the loop is clamped to the
    // table while the image still carries the count unchanged.
    const int count = rules.rule_count < rule_limit ? rules.rule_count : rule_limit;
    for (int i = 0; i < count; i++)
        payload.rules.insert(payload.rules.end(), rules.rule_table[i].bytes,
                             rules.rule_table[i].bytes + filter_rule_size);
    return payload;
}

void decode_station_image(const uint8_t in[station_config_size], station_config& c, rules_state& rules)
{
    const uint8_t* p = in;
    c.host_baud = get_u32le(p);
    c.dstar_baud = get_u32le(p + 4);
    c.tnc_baud = get_u32le(p + 8);
    c.altitude = static_cast<int32_t>(get_u32le(p + 12));
    c.base_lat = get_f32le(p + 16);
    c.base_lon = get_f32le(p + 20);
    // The first 24 bytes are read at fixed offsets, so p moves past them in one step.
    p += 24;
    std::memcpy(c.call_sign, p, sizeof c.call_sign);
    p += sizeof c.call_sign;
    uint16_t* const words[] = {
        &c.ssid, &c.fixed_word_1, &c.fixed_word_2, &c.fixed_word_3, &c.fixed_word_4,
        &c.nsr_enabled, &c.default_baud_is_dstar, &c.dupe_window, &c.beacon_interval,
        &c.beacon_icon, &c.log_port, &c.halt_on_error, &c.drop_mangled, &c.fix_valid,
        &c.pass_without_position, &c.call_rate_limit, &rules.implicit_action, &rules.rule_count,
        &c.fixed_word_5,
    };
    // The pointer list is in encode_station_image's order, which keeps the rule words at their
    // place between call_rate_limit and fixed_word_5.
    for (uint16_t* w : words) {
        *w = get_u16le(p);
        p += 2;
    }
    std::memcpy(c.digi_path, p, sizeof c.digi_path);
    p += sizeof c.digi_path;
    std::memcpy(c.beacon_comment, p, sizeof c.beacon_comment);
}
