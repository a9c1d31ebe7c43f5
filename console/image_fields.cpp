/*
 * Turns the bytes of a device record into the text the console shows, one field at a time.
 * value_text goes to the field's offset and reads it in the form its table entry names,
 * little-endian for multi-byte numbers, then appends the unit where the form uses one.
 * station_image_fields builds the station image's table once, on first call, and every caller
 * shares that one copy. Rule records' fields go through the same value_text.
 */
#include "console/image_fields.h"

#include <cstdio>
#include <cstring>

#include "common/wire.h"
#include "config/station_config.h"
#include "rules/record.h"
#include "rules/rules.h"

namespace {

// Stops at the first NUL or after `size` bytes, whichever comes first, so a field filled to its
// size with no NUL still ends inside it.
std::string text_field(const uint8_t* bytes, size_t size)
{
    const char* text = reinterpret_cast<const char*>(bytes);
    return std::string(text, strnlen(text, size));
}

const char* yes_no(uint16_t flag) { return flag != 0 ? "Yes" : "No"; }

}  // namespace

std::string format_double(int digits, double value)
{
    char text[512];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

std::string value_text(const image_field& f, const uint8_t* record)
{
    const uint8_t* p = record + f.offset;
    switch (f.form) {
    case field_form::u32:
        return std::to_string(get_u32le(p)) + f.unit;
    case field_form::s32:
        // The unsigned word is read as two's complement: the bytes ff ff ff ff show as -1.
        return std::to_string(static_cast<int32_t>(get_u32le(p))) + f.unit;
    case field_form::u16:
        return std::to_string(get_u16le(p)) + f.unit;
    case field_form::f32:
        return format_double(f.digits, static_cast<double>(get_f32le(p))) + f.unit;
    case field_form::text:
        return text_field(p, f.size);
    case field_form::byte:
        return std::to_string(p[0]);
    case field_form::flag:
        return yes_no(get_u16le(p));
    case field_form::nsr:
        return get_u16le(p) != 0 ? "Enabled" : "Disabled";
    case field_form::connect:
        return get_u16le(p) != 0 ? "DSTAR" : "Host";
    case field_form::icon: {
        // The high byte is the table character and the low byte, cut to seven bits, is the symbol
        // code: 0x2F3E gives "/>". The result always has two characters, even where one of them is
        // zero.
        const uint16_t icon = get_u16le(p);
        return {static_cast<char>(icon >> 8), static_cast<char>(icon & 0x7F)};
    }
    case field_form::implicit: {
        const uint16_t action = get_u16le(p);
        // Any value other than the two known actions shows as "?".
        return action == implicit_drop ? "Drop" : action == implicit_pass ? "Pass" : "?";
    }
    case field_form::digi_path: {
        std::string path;
        // Walks the block one slot at a time and skips empty slots, so gaps leave no extra commas:
        // slots "A", "", "B" give "A,B".
        for (size_t at = 0; at < f.size; at += digi_path_entry_size) {
            const std::string entry = text_field(p + at, digi_path_entry_size);
            if (!entry.empty())
                path += (path.empty() ? "" : ",") + entry;
        }
        return path;
    }
    case field_form::kind:
        return rule_kind_name(p[0]);
    case field_form::action: {
        // Only the low nibble holds the action; the high nibble is the modifiers, which the mods
        // form shows.
        const int action = p[0] & 0x0F;
        return action == rule_action_pass ? "Pass" : action == rule_action_drop ? "Drop" : "?";
    }
    case field_form::mods: {
        char text[8];
        // The high nibble stays in place, so modifier bits 0x3 show as "30", not "03".
        std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(p[0] & 0xF0));
        return text;
    }
    case field_form::compass:
        // A code past the table shows as the first name instead of reading beyond the array.
        return p[0] < compass_name_count ? compass_names[p[0]] : compass_names[0];
    }
    // Reached only when `form` holds a value outside the enum.
    return "";
}

const std::vector<image_field>& station_image_fields()
{
    // The beacon comment starts right after the digipath block that begins at 70, so its offset
    // moves with this size.
    constexpr size_t digi_path_size = digi_path_entries * digi_path_entry_size;
    // Rows without a field_place keep a nullptr label: dconfigure skips them, while station diff
    // still compares their bytes.
    static const std::vector<image_field> fields = {
        {"Station Call", 24, 8, field_form::text, 0, "", false, {"Station Call\t", 6, "\t"}},
        {"SSID", 32, 2, field_form::u16, 0, "", false, {"SSID ", 0, "\n"}},
        {"Base Lat", 16, 4, field_form::f32, 6, "", false, {"Base Lat ", 10, "\t"}},
        {"Lon", 20, 4, field_form::f32, 5, "", false, {"Lon ", 11, "    "}},
        {"Altitude", 12, 4, field_form::s32, 0, " meters", false, {"Altitude ", 0, "\n"}},
        {"Host baud", 0, 4, field_form::u32, 0, "", false, {"Host  baud\t", 0, "\n"}},
        {"DSTAR baud", 4, 4, field_form::u32, 0, "", false, {"DSTAR baud\t", 0, "\n"}},
        {"TNC baud", 8, 4, field_form::u32, 0, "", false, {"TNC   baud\t", 0, "\n"}},
        {"Dupe Window", 46, 2, field_form::u16, 0, " sec.", false, {"Dupe Window ", 0, "\t"}},
        {"Call Rate Limit", 62, 2, field_form::u16, 0, " sec.", false, {"Call Rate Limit ", 0, "\n"}},
        {"Beacon", 48, 2, field_form::u16, 0, " sec.", false, {"Beacon ", 0, "\t"}},
        {"Icon", 50, 2, field_form::icon, 0, "", false, {"Icon ", 0, "\n"}},
        {"Beacon Comment", 70 + digi_path_size, beacon_comment_size, field_form::text, 0, "", false,
         {"Beacon Comment: ", 0, "\n"}},
        {"NSR", 42, 2, field_form::nsr, 0, "", false, {"NSR: ", 0, "\n"}},
        // The display counts the entries the last digipath stored.
        {"Digi Path", 70, digi_path_size, field_form::digi_path, 0, "", false, {"Digi Path", 0, "\n"}},
        {"Log Port", 52, 2, field_form::flag, 0, "", false, {"Log Port: ", 0, "\n"}},
        {"Fix Valid", 58, 2, field_form::flag, 0, "", false, {"Fix Valid: ", 0, "\t"}},
        {"Pass packets without valid position", 60, 2, field_form::flag, 0, "", false,
         {"Pass packets without valid position: ", 0, "\n"}},
        {"Halt On Error", 54, 2, field_form::flag, 0, "", false, {"Halt On Error: ", 0, "\t"}},
        {"Drop Mangled Packet", 56, 2, field_form::flag, 0, "", false, {"Drop Mangled Packet: ", 0, "\n"}},
        {"Rule count", 66, 2, field_form::u16, 0, "", true, {"Rule count ", 0, "\t"}},
        {"Implicit Rule Action", 64, 2, field_form::implicit, 0, "", true, {"Implicit Rule Action: ", 0, "\n"}},
        // Fixed by the device's format, and the rate connect picks: never
        // shown by dconfigure, compared by station diff all the same.
        {"Fixed word 1", 34, 2, field_form::u16},
        {"Fixed word 2", 36, 2, field_form::u16},
        {"Fixed word 3", 38, 2, field_form::u16},
        {"Fixed word 4", 40, 2, field_form::u16},
        {"Connect baud", 44, 2, field_form::connect},
        {"Fixed word 5", 68, 2, field_form::u16},
    };
    return fields;
}
