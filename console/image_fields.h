// The fields of the records sent to the device as the console names and
// shows them. One table holds the station image's fields: dconfigure lays
// them out, station diff compares them byte for byte, so a field added to
// the image shows in both. The rule records' fields use the same forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How a field's bytes read.
enum class field_form {
    u32,        // little-endian unsigned
    s32,        // little-endian signed
    u16,        // little-endian unsigned
    f32,        // IEEE single, `digits` places as the display shows it
    text,       // fixed-size text, up to its first NUL
    byte,       // one unsigned byte
    flag,       // Yes/No
    nsr,        // Enabled/Disabled
    connect,    // DSTAR/Host
    icon,       // table character and symbol code
    implicit,   // Drop/Pass/?
    digi_path,  // entries of 8 bytes, joined by commas
    kind,       // a rule's keyword
    action,     // a rule's action nibble
    mods,       // a rule's modifier nibble, as the display's two digits
    compass,    // a compass code's name
};

// Where dconfigure shows a field: `label` (nullptr: not shown), the value
// right-aligned in `width` characters (0: as long as it is), then `after`.
struct field_place {
    const char* label = nullptr;
    int width = 0;
    const char* after = "";
};

struct image_field {
    const char* name;  // as station diff names it
    size_t offset;
    size_t size;
    field_form form;
    int digits = 0;           // f32
    const char* unit = "";    // after the value, as the display writes it
    bool rules_part = false;  // a field of the station image that the rules set
    field_place shown = {};   // the station image's fields: dconfigure's layout
};

// A value with `digits` places, as printf's %.*f writes it.
std::string format_double(int digits, double value);

// A field's value as the displays show it, read from the record it is in.
std::string value_text(const image_field& f, const uint8_t* record);

// The station image's fields in the order dconfigure shows them, those it
// does not show (the fixed words and the choice of the connect rate) after
// them: a field's place in dconfigure's fixed layout is part of its row.
const std::vector<image_field>& station_image_fields();
