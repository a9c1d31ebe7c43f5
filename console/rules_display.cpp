// The rules display: what a download would send, as a table.
#include <cstdarg>
#include <string>
#include <vector>

#include "console/file_displays.h"
#include "rules/record.h"

namespace {

// printf into a string of whatever length the value needs: radii and ranges
// have no upper bound (1e30 is a 40-character text, infinity a short one),
// so no fixed buffer could be sized for them.
__attribute__((format(printf, 1, 2))) std::string format_text(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    // This first call only measures and uses up ap. The copy made beforehand lets the second call
    // format the same arguments again.
    const int length = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string text;
    // A zero length or a negative result from a formatting error leaves the text empty.
    if (length > 0) {
        // One byte more than the length, for the terminator vsnprintf always writes; assign then
        // keeps just the length.
        std::vector<char> buf(static_cast<size_t>(length) + 1);
        std::vsnprintf(buf.data(), buf.size(), format, again);
        text.assign(buf.data(), static_cast<size_t>(length));
    }
    va_end(again);
    return text;
}

const char* implicit_name(const rules_state& rules)
{
    // Any implicit action other than implicit_drop is shown as Pass.
    return rules.implicit_action == implicit_drop ? "Drop" : "Pass";
}

const char* action_name(uint8_t action_mods)
{
    // The low four bits hold the action and the high four the modifiers; an action value outside
    // the two known ones shows as "?".
    switch (action_mods & 0x0F) {
    case rule_action_pass:
        return "Pass";
    case rule_action_drop:
        return "Drop";
    default:
        return "?";
    }
}

double slot_value(const filter_rule& r, int slot) { return static_cast<double>(get_rule_float(r, slot)); }

std::string call_sign_form(const filter_rule& r)
{
    // The slot is six bytes with no terminator when the text fills it.
    char call[rule_call_sign_size + 1] = {};
    for (size_t i = 0; i < rule_call_sign_size; i++)
        call[i] = static_cast<char>(r.bytes[i]);
    const uint8_t mods = rule_action_mods(r);
    const int width = static_cast<int>(rule_call_sign_size);
    // mod_any takes precedence over mod_wildcard, and mod_wildcard over mod_ssid. For example, the
    // text AB1CD with mod_ssid and SSID byte 7 shows as "AB1CD-7".
    if (mods & mod_any)
        return "*";
    if (mods & mod_wildcard)
        return format_text("%-.*s*", width, call);
    if (mods & mod_ssid)
        return format_text("%-.*s-%d", width, call, static_cast<int>(r.bytes[rule_ssid_offset]));
    return format_text("%-.*s", width, call);
}

const char* compass_name(uint8_t code)
{
    // A code past the end of the name table shows as the first name rather than reading outside
    // the table.
    return code < compass_name_count ? compass_names[code] : compass_names[0];
}

std::string rule_line(const filter_rule& r)
{
    // There are four argument columns; a kind that uses fewer leaves the rest empty, and an
    // unknown kind leaves all four empty.
    std::string text[4];
    switch (rule_kind(r)) {
    case kind_destin:
    case kind_source:
        text[0] = call_sign_form(r);
        break;
    case kind_circle:
        text[0] = format_text("%-.3f mi R,", slot_value(r, 0));
        text[1] = format_text("%-10.6f D Lat,", slot_value(r, 1));
        text[2] = format_text("%-11.5f D Lon", slot_value(r, 2));
        break;
    case kind_compass:
        // A compass rule keeps its direction code in byte 0, where other kinds keep their first
        // float slot.
        text[0] = format_text("%-2s Dir,", compass_name(r.bytes[0]));
        text[1] = format_text("%-10.6f D Lat,", slot_value(r, 1));
        text[2] = format_text("%-11.5f D Lon", slot_value(r, 2));
        break;
    case kind_rectangle:
        text[0] = format_text("%-10.6f D Lat1,", slot_value(r, 0));
        text[1] = format_text("%-11.5f D Lon1,", slot_value(r, 1));
        text[2] = format_text("%-10.6f D Lat2,", slot_value(r, 2));
        text[3] = format_text("%-11.5f D Lon2", slot_value(r, 3));
        break;
    case kind_sector:
        text[0] = format_text("%-.3f D Ang1,", slot_value(r, 0));
        text[1] = format_text("%-.3f D Ang2,", slot_value(r, 1));
        text[2] = format_text("%-.3f In R,", slot_value(r, 2));
        text[3] = format_text("%-.3f Out R", slot_value(r, 3));
        break;
    default:
        break;
    }
    const uint8_t mods = rule_action_mods(r);
    // The modifier bits are printed as two hex digits, for example 0x30 as "30". Empty columns
    // still leave their separating spaces at the end.
    return format_text("%-6s %-9s %02x   %s %s %s %s", action_name(mods), rule_kind_name(rule_kind(r)),
                       static_cast<unsigned>(mods & 0xF0), text[0].c_str(), text[1].c_str(), text[2].c_str(),
                       text[3].c_str());
}

}  // namespace

std::string rule_display_text(const filter_rule& r)
{
    std::string text = rule_line(r);
    // Trims the spaces left by empty columns, so a source rule ends at its call sign.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

void rules_display(FILE* out, const rules_state& rules)
{
    if (rules.rule_count == 0) {
        // With no rules there is no table, only the implicit action.
        std::fprintf(out, "No Rules are configured!  Implicit Rule Action is %s\n", implicit_name(rules));
        return;
    }
    std::fprintf(out, "Rule count %d plus Implicit\n", static_cast<int>(rules.rule_count));
    std::fprintf(out, "\n%-6s %-9s %-s Arguments\n", "Action", "Command", "Mods");
    std::fprintf(out, "%-6s %-9s\n", implicit_name(rules), "Implicit");
    // The table has 50 slots whatever the count says.
    const int count = rules.rule_count < rule_limit ? rules.rule_count : rule_limit;
    for (int i = 0; i < count; i++)
        std::fprintf(out, "%s\n", rule_line(rules.rule_table[i]).c_str());
}
