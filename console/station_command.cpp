#include "console/station_command.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "common/hex.h"
#include "common/payload.h"
#include "common/sha256.h"
#include "common/shown_text.h"
#include "common/wire.h"
#include "config/station_config.h"
#include "console/connection.h"
#include "console/file_displays.h"
#include "console/image_fields.h"
#include "console/program.h"
#include "firmware/hex_image.h"
#include "ledger/ledger.h"
#include "rules/record.h"
#include "serial/port_address.h"

namespace {

// Entries `station` shows, the newest last.
constexpr size_t shown_entries = 10;

ledger_entry entry_for(const program& prog, const char* port, const char* operation, const command_outcome& outcome,
                       const result_key& key)
{
    ledger_entry e;
    e.time = ledger_time_now();
    e.port = port;
    // A network port has no device file; a COMn name shows the one it maps to.
    if (std::strcmp(prog.device.name(), port) == 0 && std::strcmp(prog.device.device(), port) != 0)
        e.device = prog.device.device();
    e.operation = operation;
    e.ok = outcome.ok();
    e.reason = outcome.ok() ? "" : outcome.reason;
    e.stage = key.stage;
    e.fault = key.fault;
    return e;
}

void keep(program& prog, const ledger_key& key, const ledger_entry& e)
{
    const ledger_written w = append_entry(key, e);
    if (!w.ok)
        std::fprintf(prog.out, "Warning: ledger not kept: %s\n", w.reason.c_str());
}

std::string file_or_defaults(const std::string& name) { return name.empty() ? "(defaults)" : name; }

// ---- What differs, byte for byte: the records a download would send now
// against those the ledger says were sent. Each field is named and shown as
// the displays show it; two values that would show alike are shown with
// more digits, or with their bytes.

// The bytes a field compares: a rule's action and modifiers share a byte.
std::string field_bytes(const image_field& f, const uint8_t* record)
{
    std::string bytes(reinterpret_cast<const char*>(record + f.offset), f.size);
    if (f.form == field_form::action)
        bytes[0] = static_cast<char>(bytes[0] & 0x0F);
    if (f.form == field_form::mods)
        bytes[0] = static_cast<char>(bytes[0] & 0xF0);
    return bytes;
}

// Two values of a field whose bytes differ but whose display texts are the
// same: a float gets the places that tell them apart, anything else (or a
// float no number of places parts: 0 and -0, two NaNs) its bytes too.
void tell_apart(const image_field& f, const uint8_t* was, const uint8_t* now, std::string& was_text,
                std::string& now_text)
{
    if (f.form == field_form::f32) {
        const double a = static_cast<double>(get_f32le(was + f.offset));
        const double b = static_cast<double>(get_f32le(now + f.offset));
        // Nine significant digits part any two floats; a value below 1
        // needs as many places again as it has leading zeros.
        for (int digits = f.digits + 1; digits <= 60; digits++) {
            const std::string x = format_double(digits, a);
            const std::string y = format_double(digits, b);
            if (x != y) {
                was_text = x + f.unit;
                now_text = y + f.unit;
                return;
            }
        }
    }
    was_text += " (bytes " + hex_text(was + f.offset, f.size) + ")";
    now_text += " (bytes " + hex_text(now + f.offset, f.size) + ")";
}

// One difference a field of `fields` whose bytes differ, named after
// `prefix`; bytes that no field names, and that differ, as "bytes FROM-TO"
// in hexadecimal.
void compare_fields(const std::vector<image_field>& fields, const uint8_t* was, const uint8_t* now, size_t size,
                    const std::string& prefix, bool rules_part, std::vector<station_difference>& lines)
{
    std::vector<bool> named(size, false);
    for (const image_field& f : fields) {
        for (size_t i = f.offset; i < f.offset + f.size; i++)
            named[i] = true;
        if (f.rules_part != rules_part || field_bytes(f, was) == field_bytes(f, now))
            continue;
        std::string was_text = value_text(f, was);
        std::string now_text = value_text(f, now);
        if (was_text == now_text)
            tell_apart(f, was, now, was_text, now_text);
        lines.push_back({prefix + f.name, was_text, now_text});
    }
    for (size_t i = 0; i < size;) {
        if (named[i] || was[i] == now[i]) {
            i++;
            continue;
        }
        size_t last = i;
        while (last + 1 < size && !named[last + 1] && was[last + 1] != now[last + 1])
            last++;
        lines.push_back({prefix + "bytes " + std::to_string(i) + "-" + std::to_string(last),
                         hex_text(was + i, last + 1 - i), hex_text(now + i, last + 1 - i)});
        i = last + 1;
    }
}

// The station image's fields in the order of their bytes, as station diff
// lists them.
const std::vector<image_field>& station_fields_by_place()
{
    static const std::vector<image_field> fields = [] {
        std::vector<image_field> sorted = station_image_fields();
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const image_field& a, const image_field& b) { return a.offset < b.offset; });
        return sorted;
    }();
    return fields;
}

// A rule record's fields for its kind, named as the rules display heads
// and writes them; bytes its kind does not use are named by their place.
std::vector<image_field> rule_fields(uint8_t kind)
{
    std::vector<image_field> fields = {
        {"Command", rule_kind_offset, 1, field_form::kind},
        {"Action", rule_action_mods_offset, 1, field_form::action},
        {"Mods", rule_action_mods_offset, 1, field_form::mods},
        {"Line", rule_line_number_offset, 2, field_form::u16},
    };
    const auto slot = [](int n) { return static_cast<size_t>(n) * rule_slot_size; };
    const auto add_floats = [&](std::initializer_list<std::pair<const char*, int>> named) {
        int n = 0;
        for (const auto& [name, digits] : named)
            fields.push_back({name, slot(n++), 4, field_form::f32, digits});
    };
    switch (kind) {
    case kind_destin:
    case kind_source:
        fields.push_back({"Call", 0, rule_call_sign_size, field_form::text});
        fields.push_back({"SSID", rule_ssid_offset, 1, field_form::byte});
        break;
    case kind_circle:
        add_floats({{"Radius", 3}, {"Lat", 6}, {"Lon", 5}});
        fields[4].unit = " mi";
        break;
    case kind_compass:
        fields.push_back({"Dir", 0, 1, field_form::compass});
        fields.push_back({"Lat", slot(1), 4, field_form::f32, 6});
        fields.push_back({"Lon", slot(2), 4, field_form::f32, 5});
        break;
    case kind_rectangle:
        add_floats({{"Lat1", 6}, {"Lon1", 5}, {"Lat2", 6}, {"Lon2", 5}});
        break;
    case kind_sector:
        add_floats({{"Ang1", 3}, {"Ang2", 3}, {"In R", 3}, {"Out R", 3}});
        break;
    default:
        break;
    }
    return fields;
}

using rule_bytes = std::string;  // one 28-byte record

std::vector<rule_bytes> rules_of(const uint8_t* bytes, size_t size)
{
    std::vector<rule_bytes> rules;
    for (size_t at = 0; at + filter_rule_size <= size; at += filter_rule_size)
        rules.emplace_back(reinterpret_cast<const char*>(bytes + at), filter_rule_size);
    return rules;
}

std::string rule_text(const rule_bytes& r)
{
    filter_rule rule;
    std::memcpy(rule.bytes, r.data(), filter_rule_size);
    return rule_display_text(rule);
}

// What a rule says, without the number of the line it came from: a rule
// moved by a line added above it is the same rule.
std::string rule_content(const rule_bytes& r) { return r.substr(0, rule_line_number_offset); }

const uint8_t* bytes_of_rule(const rule_bytes& r) { return reinterpret_cast<const uint8_t*>(r.data()); }

// The rules removed from `was` and added in `now`, in order, by the longest
// run the two lists share (compared by what the rules say): a rule moved
// among others shows as removed and added. A run of rules removed where as
// many of the same kinds are added is a change of those rules in place,
// shown field by field; a rule that says the same but came from another
// line of its file shows its line.
std::vector<station_difference> rule_changes(const std::vector<rule_bytes>& was, const std::vector<rule_bytes>& now)
{
    const size_t n = was.size();
    const size_t m = now.size();
    std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            common[i][j] = rule_content(was[i]) == rule_content(now[j])
                               ? common[i + 1][j + 1] + 1
                               : std::max(common[i + 1][j], common[i][j + 1]);
    std::vector<station_difference> changes;
    const auto rule_prefix = [](size_t index) { return "rule " + std::to_string(index + 1) + " "; };
    const auto in_place = [&](size_t i, size_t j) {
        compare_fields(rule_fields(bytes_of_rule(now[j])[rule_kind_offset]), bytes_of_rule(was[i]),
                       bytes_of_rule(now[j]), filter_rule_size, rule_prefix(j), false, changes);
    };
    size_t i = 0;
    size_t j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && rule_content(was[i]) == rule_content(now[j])) {
            if (was[i] != now[j])
                in_place(i, j);
            i++;
            j++;
            continue;
        }
        // The run of differences up to the next rule the two share.
        size_t removed_end = i;
        size_t added_end = j;
        while (removed_end < n || added_end < m) {
            if (removed_end < n && added_end < m && rule_content(was[removed_end]) == rule_content(now[added_end]))
                break;
            if (added_end == m || (removed_end < n && common[removed_end + 1][added_end] >= common[removed_end][added_end + 1]))
                removed_end++;
            else
                added_end++;
        }
        bool same_kinds = removed_end - i == added_end - j;
        for (size_t k = 0; same_kinds && i + k < removed_end; k++)
            same_kinds = was[i + k][rule_kind_offset] == now[j + k][rule_kind_offset];
        if (same_kinds) {
            for (; i < removed_end; i++, j++)
                in_place(i, j);
            continue;
        }
        for (; i < removed_end; i++)
            changes.push_back({"rule", rule_text(was[i]), std::nullopt});
        for (; j < added_end; j++)
            changes.push_back({"rule", std::nullopt, rule_text(now[j])});
    }
    return changes;
}

// What differs between the payload sent and the one a download would send
// now, built as the download builds it; a part no file was compiled into in
// this run is left out.
std::vector<station_difference> differences(const download_payload& sent, const program& prog, bool config,
                                            bool rules)
{
    std::vector<station_difference> lines;
    const download_payload now = build_payload(prog.station.config, prog.rules);
    // The image's own fields first, then the rules' part of it, then the
    // rules themselves, as dconfigure and drules show them.
    if (config)
        compare_fields(station_fields_by_place(), sent.config.data(), now.config.data(), station_config_size, "", false,
                       lines);
    if (rules) {
        compare_fields(station_fields_by_place(), sent.config.data(), now.config.data(), station_config_size, "", true,
                       lines);
        for (station_difference& change : rule_changes(rules_of(sent.rules.data(), sent.rules.size()),
                                                       rules_of(now.rules.data(), now.rules.size())))
            lines.push_back(std::move(change));
    }
    return lines;
}

// A difference as its line shows it: "NAME WAS -> NOW", or a rule added or
// removed in drules' words.
std::string difference_line(const station_difference& d)
{
    if (!d.sent)
        return "rule added: " + *d.now;
    if (!d.now)
        return "rule removed: " + *d.sent;
    return d.field + " " + *d.sent + " -> " + *d.now;
}

// What the device acknowledged of a download that failed, as the ledger
// keeps it; nullptr for an entry written before it did.
const char* acknowledged_words(const std::string& acknowledged)
{
    if (acknowledged == acknowledged_nothing)
        return "no part of it";
    if (acknowledged == acknowledged_configuration)
        return "the configuration, not the rules";
    if (acknowledged == acknowledged_configuration_and_rules)
        return "the configuration and the rules, not the end of the download";
    return nullptr;
}

void show_entry(FILE* out, const ledger_entry& e)
{
    // A damaged entry's records and digests would be shown as real: only
    // what is wrong with it, and where it was.
    if (!e.damage.empty())
        std::fprintf(out, "%s %s damaged: %s\n", shown_text(e.time.c_str()).c_str(),
                     shown_text(e.operation.c_str()).c_str(), shown_text(e.damage.c_str()).c_str());
    else
        std::fprintf(out, "%s %s %s%s%s\n", shown_text(e.time.c_str()).c_str(), shown_text(e.operation.c_str()).c_str(),
                     e.ok ? "succeeded" : "failed", e.ok ? "" : ": ", shown_text(e.reason.c_str()).c_str());
    std::string port = shown_text(e.port.c_str());
    if (!e.device.empty())
        port += " (" + shown_text(e.device.c_str()) + ")";
    std::fprintf(out, "  Port %s, device %s\n", port.c_str(),
                 e.version.empty() ? "version not read" : shown_text(e.version.c_str()).c_str());
    if (!e.damage.empty())
        return;
    download_payload records;
    if (records_of(e, records)) {
        std::fprintf(out, "  Configuration %s, SHA-256 %s\n", shown_text(file_or_defaults(e.config_file).c_str()).c_str(),
                     sha256_hex(records.config.data(), records.config.size()).c_str());
        std::fprintf(out, "  Rules %s, %zu rules, SHA-256 %s\n", shown_text(file_or_defaults(e.rules_file).c_str()).c_str(),
                     records.rules.size() / filter_rule_size,
                     sha256_hex(records.rules.data(), records.rules.size()).c_str());
        const char* acknowledged = acknowledged_words(e.acknowledged);
        if (!e.ok && acknowledged != nullptr)
            std::fprintf(out, "  The device acknowledged %s\n", acknowledged);
    } else {
        std::fprintf(out, "  Firmware %s, %ld records, SHA-256 %s\n", shown_text(e.hex_file.c_str()).c_str(),
                     e.hex_records, shown_text(e.hex_sha256.c_str()).c_str());
    }
}

command_outcome unreadable(FILE* out, const ledger_read& r)
{
    std::fprintf(out, "\a\aError: cannot read the ledger: %s\n", r.reason.c_str());
    return failure(status_transfer, "the ledger could not be read");
}

command_outcome show_ledger(FILE* out, const char* port, const ledger_read& r)
{
    if (r.entry_count == 0) {
        std::fprintf(out, "No ledger of %s yet (%s)\n", port, shown_text(r.path.c_str()).c_str());
        return {};
    }
    std::fprintf(out, "Ledger of %s: %ld entries, the last %zu shown (%s)\n", port, r.entry_count,
                 r.last_entries.size(), shown_text(r.path.c_str()).c_str());
    for (const ledger_entry& e : r.last_entries)
        show_entry(out, e);
    return {};
}

command_outcome show_differences(program& prog, const char* port, const ledger_read& r)
{
    FILE* out = prog.out;
    if (!r.last_download) {
        std::fprintf(out, "No successful download to %s on record: nothing to compare\n", port);
        return {};
    }
    const ledger_entry& last = *r.last_download;
    download_payload sent;
    if (!records_of(last, sent)) {
        std::fprintf(out, "\a\aError: the records of the download of %s in %s are damaged: %s\n",
                     shown_text(last.time.c_str()).c_str(), shown_text(r.path.c_str()).c_str(),
                     shown_text(last.damage.c_str()).c_str());
        return failure(status_transfer, "the ledger is damaged");
    }
    const std::string time = shown_text(last.time.c_str());
    // A part that no file was compiled into in this run holds what the
    // program started with, not what the operator means to send next:
    // comparing it would call every rule sent "removed".
    const bool config = !prog.config_file.empty();
    const bool rules = !prog.rules_file.empty();
    if (!config && !rules) {
        std::fprintf(out, "Nothing compiled in this run to compare with what was sent to %s at %s\n", port,
                     time.c_str());
        return {};
    }
    if (!config)
        std::fprintf(out, "No configuration file was compiled in this run: the configuration is not compared\n");
    if (!rules)
        std::fprintf(out, "No rules file was compiled in this run: the rules are not compared\n");
    prog.diff.compared = true;
    prog.diff.differences = differences(sent, prog, config, rules);
    // What a download now would send, named as the download names it.
    prog.transfer = {true, false, payload_sha256(build_payload(prog.station.config, prog.rules))};
    const std::vector<station_difference>& lines = prog.diff.differences;
    if (lines.empty()) {
        std::fprintf(out, "Nothing differs from what was sent to %s at %s\n", port, time.c_str());
        return {};
    }
    std::fprintf(out, "Compiled now, against what was sent to %s at %s:\n", port, time.c_str());
    for (const station_difference& line : lines)
        std::fprintf(out, "  %s\n", shown_text(difference_line(line).c_str()).c_str());
    return {};
}

// The word after the port runs to a comma or tab, as a file name does, so
// blanks typed after "diff" are part of it; they are not another word.
bool is_diff_word(const char* word)
{
    return word != nullptr && equal_ignore_case(word, "diff", 4) && std::strspn(word + 4, " ") == std::strlen(word + 4);
}

}  // namespace

namespace {

// The ledger of what `address` reaches, whatever the station is named.
ledger_key reached_ledger_key(const port_address& address)
{
    // A COMn word names whatever its variable points at today; the ledger
    // follows what is reached. Before, it was kept under the word itself.
    if (address.kind == address_kind::com)
        return {address.target, address.written};
    return {address.target, ""};
}

}  // namespace

ledger_key station_ledger_key(const program& prog, const port_address& address)
{
    if (!prog.station_name.empty())
        return {prog.station_name, ""};
    return reached_ledger_key(address);
}

std::string station_name_fault(const std::string& name)
{
    if (name.empty())
        return "it is empty";
    if (name.size() > station_name_limit)
        return "it is longer than " + std::to_string(station_name_limit) + " characters";
    // It reaches the terminal in every station message, and a file name.
    for (const char ch : name)
        if (ch < ' ' || ch > '~')
            return "it holds a character that is not printable ASCII";
    return "";
}

void note_download(program& prog, const command_outcome& outcome, const char* acknowledged,
                   const download_payload& payload, const result_key& key)
{
    ledger_entry e = entry_for(prog, prog.device.name(), "download", outcome, key);
    e.version = prog.device.version();
    e.acknowledged = acknowledged;
    e.config_file = prog.config_file;
    e.rules_file = prog.rules_file;
    e.config_hex = hex_text(payload.config.data(), payload.config.size());
    e.rules_hex = hex_text(payload.rules.data(), payload.rules.size());
    keep(prog, station_ledger_key(prog, prog.device.address()), e);
}

void note_firmware(program& prog, const port_address& port, const char* file_name, const hex_image& image,
                   const command_outcome& outcome, const result_key& key)
{
    // The monitor's version is not read on the way to its loader.
    ledger_entry e = entry_for(prog, port.written.c_str(), "firmware", outcome, key);
    e.hex_file = file_name;
    e.hex_sha256 = image.file_sha256;
    e.hex_records = static_cast<long>(image.records.size());
    keep(prog, station_ledger_key(prog, port), e);
}

std::string download_unchanged_since(const program& prog, const download_payload& payload)
{
    // Read under the key the download's entry is written under.
    const ledger_read r = read_ledger(station_ledger_key(prog, prog.device.address()), 0);
    if (!r.ok || !r.latest_download)
        return "";
    // Only the latest download counts: one that failed after a success may
    // have left part of its records in the device.
    const ledger_entry& e = *r.latest_download;
    download_payload sent;
    if (!e.ok || e.result_unknown || e.acknowledged != acknowledged_configuration_and_rules || !records_of(e, sent))
        return "";
    return sent.config == payload.config && sent.rules == payload.rules ? e.time : "";
}

std::string firmware_unchanged_since(const program& prog, const port_address& port, const hex_image& image)
{
    const ledger_read r = read_ledger(station_ledger_key(prog, port), 0);
    if (!r.ok || !r.latest_firmware)
        return "";
    // A failed update after a good one may have left the loader half a
    // program: only the latest update counts.
    const ledger_entry& e = *r.latest_firmware;
    if (!e.ok || e.result_unknown || !e.damage.empty() || e.hex_sha256.empty())
        return "";
    return e.hex_sha256 == image.file_sha256 ? e.time : "";
}

command_outcome station_command(program& prog, command_line& args)
{
    FILE* out = prog.out;
    bool bad_quote = false;
    const char* word = next_port_word(out, args, bad_quote);
    if (bad_quote)
        return failure(status_usage, "invalid port");
    // How the messages name the station: the port as written, or its name.
    std::string port;
    ledger_key key;
    bool diff = is_diff_word(word);
    prog.diff.asked = diff;
    if (word != nullptr && !diff) {
        port_address address;
        if (!parse_port_word(out, word, firmware_max_com_port, address))
            return failure(status_usage, "invalid port");
        // A port word asks for that port's ledger, even in a run named
        // for a station.
        port = address.written;
        key = reached_ledger_key(address);
        const char* next = next_word(args, file_name_separators);
        diff = is_diff_word(next);
        prog.diff.asked = diff;
        if (next != nullptr && !diff)
            return refuse(out, status_usage, "station takes a port and diff, nothing else");
    } else if (diff && next_word(args, file_name_separators) != nullptr) {
        return refuse(out, status_usage, "station takes a port and diff, nothing else");
    }
    if (port.empty() && !prog.station_name.empty()) {
        // The station the run was named for, wherever it is reached.
        port = prog.station_name;
        key = {prog.station_name, ""};
    } else if (port.empty()) {
        // The connected port, or the one the last dialogue ran on.
        if (prog.device.name()[0] == '\0')
            return refuse(out, status_usage, "not Connected: name the port (station PORT)");
        port = prog.device.name();
        key = station_ledger_key(prog, prog.device.address());
    }
    const ledger_read r = read_ledger(key, shown_entries);
    if (!r.ok)
        return unreadable(out, r);
    if (r.unreadable_lines > 0)
        std::fprintf(out, "Warning: %d lines of %s are no entry and were skipped\n", r.unreadable_lines,
                     shown_text(r.path.c_str()).c_str());
    return diff ? show_differences(prog, port.c_str(), r) : show_ledger(out, port.c_str(), r);
}
