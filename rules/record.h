// The words, codes and byte positions of a filter rule record, shared by the
// rules compiler, the rules display and anything that reads the table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rules/rules.h"

// Argument slots: four of six bytes each, at offsets 0, 6, 12 and 18. A slot
// holds a call-sign text, a float in its first four bytes, or one byte.
constexpr int rule_slot_count = 4;
constexpr size_t rule_slot_size = 6;
constexpr size_t rule_call_sign_size = 6;  // slot 0 of a call-sign rule
constexpr size_t rule_ssid_offset = 6;     // byte 6: first byte of slot 1
constexpr size_t rule_kind_offset = 24;
constexpr size_t rule_action_mods_offset = 25;
constexpr size_t rule_line_number_offset = 26;

// Action codes (low nibble of action_mods) and modifier bits (high nibble).
constexpr uint8_t rule_action_drop = 4;
constexpr uint8_t rule_action_pass = 8;
constexpr uint8_t rule_action_implicit = 16;
constexpr uint8_t mod_wildcard = 0x10;  // the stored call-sign text is a prefix
constexpr uint8_t mod_any = 0x20;       // any call-sign; always with mod_wildcard
constexpr uint8_t mod_ssid = 0x40;      // the SSID in byte 6 must match

// The record's kind byte.
constexpr uint8_t kind_destin = 50;
constexpr uint8_t kind_source = 51;
constexpr uint8_t kind_circle = 52;
constexpr uint8_t kind_compass = 53;
constexpr uint8_t kind_rectangle = 54;
constexpr uint8_t kind_sector = 55;

constexpr int compass_name_count = 9;

// Indexed by the compass code in byte 0 of a compass record; 0 is never stored.
extern const char* const compass_names[compass_name_count];

// The rules-file keyword that writes this kind in full ("destin", never
// "dst"), or "?".
const char* rule_kind_name(uint8_t kind);

// A float in the first four bytes of slot 0 to 3 (little-endian IEEE single).
void put_rule_float(filter_rule& r, int slot, float value);
float get_rule_float(const filter_rule& r, int slot);

inline uint8_t rule_kind(const filter_rule& r) { return r.bytes[rule_kind_offset]; }
inline uint8_t rule_action_mods(const filter_rule& r) { return r.bytes[rule_action_mods_offset]; }
uint16_t rule_line_number(const filter_rule& r);

inline void set_rule_kind(filter_rule& r, uint8_t kind) { r.bytes[rule_kind_offset] = kind; }
inline void set_rule_action_mods(filter_rule& r, uint8_t v) { r.bytes[rule_action_mods_offset] = v; }
void set_rule_line_number(filter_rule& r, uint16_t line);
