/*
 * Prints a received download as readable fields. Each of the two records is shown only if it was
 * announced. A configuration record of exactly 178 bytes is read at fixed offsets, and any other
 * size is dumped as hex. The rule bytes are split into 28-byte records, and any bytes left over
 * are dumped. Numbers are read little-endian, and text fields stop at their first NUL, with
 * unprintable bytes escaped.
 */
#include "emulator/decode.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

const size_t conf_size = 178;
const size_t rule_size = 28;

uint16_t u16(const uint8_t* p)
{
    // Little-endian: the bytes 0x34 0x12 read as 0x1234.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t u32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

float f32(const uint8_t* p)
{
    uint32_t bits = u32(p);
    float f;
    // Copies the raw bits into the float instead of converting the integer's value.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Text of a fixed field, up to its first NUL, non-printable bytes escaped.
std::string text(const uint8_t* p, size_t width)
{
    // The quotes, together with the escaping of quote and backslash, keep the field's bounds
    // visible. A field with no NUL shows all of its width bytes.
    std::string out = "\"";
    for (size_t i = 0; i < width && p[i] != 0; i++) {
        if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"' && p[i] != '\\') {
            out += static_cast<char>(p[i]);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", p[i]);
            out += hex;
        }
    }
    return out + "\"";
}

std::string character(unsigned c)
{
    // A printable value shows quoted, as 'A'; any other value shows as hex, as 0x07.
    if (c >= 0x20 && c < 0x7F) {
        char buf[4] = {'\'', static_cast<char>(c), '\'', 0};
        return buf;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x", c);
    return hex;
}

void hex_bytes(FILE* out, const uint8_t* p, size_t len)
{
    for (size_t i = 0; i < len; i++)
        std::fprintf(out, "%s%02X", i % 16 == 0 ? (i == 0 ? "  " : "\n  ") : " ", p[i]);
    if (len > 0)
        std::fprintf(out, "\n");
}

void decode_conf(FILE* out, const std::vector<uint8_t>& conf)
{
    std::fprintf(out, "conf: %zu bytes\n", conf.size());
    // The offsets below hold only for a 178-byte record, so any other size is dumped whole.
    if (conf.size() != conf_size) {
        std::fprintf(out, "  not a %zu-byte configuration record:\n", conf_size);
        hex_bytes(out, conf.data(), conf.size());
        return;
    }
    const uint8_t* c = conf.data();
    struct u16_field {
        size_t offset;
        const char* name;
    };
    std::fprintf(out, "  host_baud               %lu\n", static_cast<unsigned long>(u32(c + 0)));
    std::fprintf(out, "  dstar_baud              %lu\n", static_cast<unsigned long>(u32(c + 4)));
    std::fprintf(out, "  tnc_baud                %lu\n", static_cast<unsigned long>(u32(c + 8)));
    // Read as signed 32 bits so that a negative altitude prints with its sign.
    std::fprintf(out, "  altitude                %ld\n", static_cast<long>(static_cast<int32_t>(u32(c + 12))));
    std::fprintf(out, "  base_lat                %.6f\n", static_cast<double>(f32(c + 16)));
    std::fprintf(out, "  base_lon                %.6f\n", static_cast<double>(f32(c + 20)));
    std::fprintf(out, "  call_sign               %s\n", text(c + 24, 8).c_str());
    static const u16_field fields[] = {
        {32, "ssid"},          {34, "fixed_word_1"},          {36, "fixed_word_2"},
        {38, "fixed_word_3"},  {40, "fixed_word_4"},          {42, "nsr_enabled"},
        {44, "default_baud_is_dstar"}, {46, "dupe_window"},   {48, "beacon_interval"},
    };
    for (const u16_field& f : fields)
        std::fprintf(out, "  %-23s %u\n", f.name, u16(c + f.offset));
    // Also shows the word's two bytes separately: the high byte as table and the low byte as code.
    // For example, bytes 0x3E 0x2F print 0x2f3e (table '/', code '>').
    std::fprintf(out, "  beacon_icon             0x%04x (table %s, code %s)\n", u16(c + 50),
                 character(c[51]).c_str(), character(c[50]).c_str());
    static const u16_field flags[] = {
        {52, "log_port"},       {54, "halt_on_error"},         {56, "drop_mangled"},
        {58, "fix_valid"},      {60, "pass_without_position"}, {62, "call_rate_limit"},
    };
    for (const u16_field& f : flags)
        std::fprintf(out, "  %-23s %u\n", f.name, u16(c + f.offset));
    std::fprintf(out, "  implicit_action         0x%04x (%s)\n", u16(c + 64), character(u16(c + 64)).c_str());
    std::fprintf(out, "  rule_count              %u\n", u16(c + 66));
    std::fprintf(out, "  fixed_word_5            %u\n", u16(c + 68));
    // Eight 8-byte path entries fill offsets 70 to 133, and the 44-byte comment fills 134 to 177,
    // ending the record.
    for (size_t i = 0; i < 8; i++)
        std::fprintf(out, "  digi_path[%zu]            %s\n", i, text(c + 70 + 8 * i, 8).c_str());
    std::fprintf(out, "  beacon_comment          %s\n", text(c + 134, 44).c_str());
}

const char* kind_name(unsigned kind)
{
    static const char* const names[] = {"destin", "source", "circle", "compass", "rectangle", "sector"};
    // Kinds run from 50 to 55; for example, kind 52 indexes names[2], "circle".
    return kind >= 50 && kind <= 55 ? names[kind - 50] : "unknown";
}

const char* action_name(unsigned code)
{
    return code == 4 ? "drop" : code == 8 ? "pass" : code == 0 ? "implicit" : "unknown";
}

void decode_rule(FILE* out, size_t index, const uint8_t* r)
{
    unsigned kind = r[24];
    // The action is the low nibble of byte 25 and the modifier bits are its high nibble, so 0x18
    // reads as pass with the wildcard bit set.
    unsigned mods = r[25] & 0xF0u;
    // Rules are numbered from 1, and the 16-bit word at offset 26 is printed as the line.
    std::fprintf(out, "  rule %zu: line %u, %s (%u), action %s (0x%02x)", index + 1, u16(r + 26), kind_name(kind), kind,
                 action_name(r[25] & 0x0Fu), r[25]);
    switch (kind) {
    case 50:
    case 51:
        std::fprintf(out, ", call %s", text(r, 6).c_str());
        if (mods & 0x10u)
            std::fprintf(out, ", wildcard");
        if (mods & 0x20u)
            std::fprintf(out, ", any");
        if (mods & 0x40u)
            std::fprintf(out, ", ssid %u", r[6]);
        break;
    case 52:
        // The float fields sit six bytes apart, at offsets 0, 6, 12 and 18.
        std::fprintf(out, ", radius %.6f, lat %.6f, lon %.6f", static_cast<double>(f32(r)),
                     static_cast<double>(f32(r + 6)), static_cast<double>(f32(r + 12)));
        break;
    case 53: {
        static const char* const compass[] = {"Error", "N", "NE", "E", "SE", "S", "SW", "W", "NW"};
        // A direction of 0 or above 8 prints as Error.
        std::fprintf(out, ", direction %s (%u), lat %.6f, lon %.6f", r[0] <= 8 ? compass[r[0]] : "Error", r[0],
                     static_cast<double>(f32(r + 6)), static_cast<double>(f32(r + 12)));
        break;
    }
    case 54:
        std::fprintf(out, ", lat1 %.6f, lon1 %.6f, lat2 %.6f, lon2 %.6f", static_cast<double>(f32(r)),
                     static_cast<double>(f32(r + 6)), static_cast<double>(f32(r + 12)),
                     static_cast<double>(f32(r + 18)));
        break;
    case 55:
        std::fprintf(out, ", angle1 %.6f, angle2 %.6f, inner %.6f, outer %.6f", static_cast<double>(f32(r)),
                     static_cast<double>(f32(r + 6)), static_cast<double>(f32(r + 12)),
                     static_cast<double>(f32(r + 18)));
        break;
    default:
        // An unknown kind ends its line and dumps all 28 bytes, then returns without the closing
        // newline.
        std::fprintf(out, "\n");
        hex_bytes(out, r, rule_size);
        return;
    }
    std::fprintf(out, "\n");
}

void decode_rules(FILE* out, const std::vector<uint8_t>& rules)
{
    // Integer division: 60 bytes give 2 rules with 4 bytes left over.
    size_t count = rules.size() / rule_size;
    std::fprintf(out, "rules: %zu bytes, %zu rule%s\n", rules.size(), count, count == 1 ? "" : "s");
    for (size_t i = 0; i < count; i++)
        decode_rule(out, i, rules.data() + i * rule_size);
    size_t extra = rules.size() % rule_size;
    if (extra != 0) {
        std::fprintf(out, "  %zu bytes left over:\n", extra);
        hex_bytes(out, rules.data() + count * rule_size, extra);
    }
}

}  // namespace

void decode_download(FILE* out, const download_files& files)
{
    std::fprintf(out, "download received\n");
    if (files.conf_announced)
        decode_conf(out, files.conf);
    else
        std::fprintf(out, "conf: not sent\n");
    if (files.rules_announced)
        decode_rules(out, files.rules);
    else
        std::fprintf(out, "rules: not sent\n");
}
