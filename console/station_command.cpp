#include "console/station_command.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/sha256.h"
#include "common/shown_text.h"
#include "config/station_config.h"
#include "console/connection.h"
#include "console/file_displays.h"
#include "console/program.h"
#include "firmware/hex_image.h"
#include "record/station_record.h"

namespace {

// Entries `station` shows, the newest last.
constexpr size_t shown_entries = 10;

record_entry entry_for(const program& prog, const char* port, const char* operation, const command_outcome& outcome)
{
    record_entry e;
    e.time = record_time_now();
    e.port = port;
    // A network port has no device file; a COMn name shows the one it maps to.
    if (std::strcmp(prog.device.name(), port) == 0 && std::strcmp(prog.device.device(), port) != 0)
        e.device = prog.device.device();
    e.operation = operation;
    e.ok = outcome.ok();
    e.reason = outcome.ok() ? "" : outcome.reason;
    return e;
}

void keep(program& prog, const record_entry& e)
{
    const record_written w = append_entry(e);
    if (!w.ok)
        std::fprintf(prog.out, "Warning: station record not kept: %s\n", w.reason.c_str());
}

std::string file_or_defaults(const std::string& name) { return name.empty() ? "(defaults)" : name; }

// The record's hexadecimal text back to bytes; false for text that is not.
bool bytes_of(const std::string& hex, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (hex.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        for (size_t j = i; j < i + 2; j++) {
            const char ch = hex[j];
            const int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
            if (d < 0)
                return false;
            value = value * 16 + static_cast<unsigned>(d);
        }
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

// What the records of a download were: the configuration and the rules.
struct sent_records {
    station_state station;
    rules_state rules;
};

bool decode(const record_entry& e, sent_records& sent)
{
    std::vector<uint8_t> conf;
    std::vector<uint8_t> table;
    if (!bytes_of(e.config_hex, conf) || conf.size() != station_config_size || !bytes_of(e.rules_hex, table) ||
        table.size() % filter_rule_size != 0 || table.size() > rule_limit * filter_rule_size)
        return false;
    decode_station_image(conf.data(), sent.station.config, sent.rules);
    if (table.size() / filter_rule_size != sent.rules.rule_count)
        return false;
    for (size_t i = 0; i < sent.rules.rule_count; i++)
        std::memcpy(sent.rules.rule_table[i].bytes, table.data() + i * filter_rule_size, filter_rule_size);
    return true;
}

// The text of a fixed-size field, up to its first NUL.
std::string field_text(const char* bytes, size_t size) { return std::string(bytes, strnlen(bytes, size)); }

// A position as the display prints it, to `digits` places.
std::string printed(int digits, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

const char* yes_no(uint16_t flag) { return flag != 0 ? "Yes" : "No"; }

// Every field of the configuration display, each named as it shows it.
std::vector<std::pair<std::string, std::string>> config_fields(const station_config& c, const rules_state& rules)
{
    std::string digi;
    for (int i = 0; i < digi_path_entries; i++) {
        const std::string entry = field_text(c.digi_path[i], digi_path_entry_size);
        if (!entry.empty())
            digi += (digi.empty() ? "" : ",") + entry;
    }
    const char icon[] = {static_cast<char>(c.beacon_icon >> 8), static_cast<char>(c.beacon_icon & 0x7F), '\0'};
    return {
        {"Station Call", field_text(c.call_sign, sizeof c.call_sign)},
        {"SSID", std::to_string(c.ssid)},
        {"Base Lat", printed(6, static_cast<double>(c.base_lat))},
        {"Lon", printed(5, static_cast<double>(c.base_lon))},
        {"Altitude", std::to_string(c.altitude) + " meters"},
        {"Host baud", std::to_string(c.host_baud)},
        {"DSTAR baud", std::to_string(c.dstar_baud)},
        {"TNC baud", std::to_string(c.tnc_baud)},
        {"Connect baud", c.default_baud_is_dstar != 0 ? "DSTAR" : "Host"},
        {"Dupe Window", std::to_string(c.dupe_window) + " sec."},
        {"Call Rate Limit", std::to_string(c.call_rate_limit) + " sec."},
        {"Beacon", std::to_string(c.beacon_interval) + " sec."},
        {"Icon", icon},
        {"Beacon Comment", field_text(c.beacon_comment, sizeof c.beacon_comment)},
        {"NSR", c.nsr_enabled != 0 ? "Enabled" : "Disabled"},
        {"Digi Path", digi},
        {"Log Port", yes_no(c.log_port)},
        {"Fix Valid", yes_no(c.fix_valid)},
        {"Pass packets without valid position", yes_no(c.pass_without_position)},
        {"Halt On Error", yes_no(c.halt_on_error)},
        {"Drop Mangled Packet", yes_no(c.drop_mangled)},
        {"Implicit Rule Action", rules.implicit_action == implicit_drop ? "Drop" : "Pass"},
    };
}

std::vector<std::string> rule_lines(const rules_state& rules)
{
    std::vector<std::string> lines;
    const int count = rules.rule_count < rule_limit ? rules.rule_count : rule_limit;
    for (int i = 0; i < count; i++)
        lines.push_back(rule_display_text(rules.rule_table[i]));
    return lines;
}

// The rules removed from `was` and added in `now`, in order, by the longest
// run the two lists share: a rule moved among others shows as removed and
// added, an unchanged one not at all.
std::vector<std::string> rule_changes(const std::vector<std::string>& was, const std::vector<std::string>& now)
{
    const size_t n = was.size();
    const size_t m = now.size();
    std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            common[i][j] = was[i] == now[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    std::vector<std::string> changes;
    size_t i = 0;
    size_t j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && was[i] == now[j]) {
            i++;
            j++;
        } else if (j == m || (i < n && common[i + 1][j] >= common[i][j + 1])) {
            changes.push_back("rule removed: " + was[i++]);
        } else {
            changes.push_back("rule added: " + now[j++]);
        }
    }
    return changes;
}

std::vector<std::string> differences(const sent_records& sent, const program& prog)
{
    std::vector<std::string> lines;
    const auto was = config_fields(sent.station.config, sent.rules);
    const auto now = config_fields(prog.station.config, prog.rules);
    for (size_t i = 0; i < was.size(); i++)
        if (was[i].second != now[i].second)
            lines.push_back(was[i].first + " " + was[i].second + " -> " + now[i].second);
    for (const std::string& change : rule_changes(rule_lines(sent.rules), rule_lines(prog.rules)))
        lines.push_back(change);
    return lines;
}

void show_entry(FILE* out, const record_entry& e)
{
    std::fprintf(out, "%s %s %s%s%s\n", shown_text(e.time.c_str()).c_str(), shown_text(e.operation.c_str()).c_str(),
                 e.ok ? "succeeded" : "failed", e.ok ? "" : ": ", shown_text(e.reason.c_str()).c_str());
    std::string port = shown_text(e.port.c_str());
    if (!e.device.empty())
        port += " (" + shown_text(e.device.c_str()) + ")";
    std::fprintf(out, "  Port %s, device %s\n", port.c_str(),
                 e.version.empty() ? "version not read" : shown_text(e.version.c_str()).c_str());
    if (e.operation == "download") {
        std::vector<uint8_t> conf;
        std::vector<uint8_t> table;
        bytes_of(e.config_hex, conf);
        bytes_of(e.rules_hex, table);
        std::fprintf(out, "  Configuration %s, SHA-256 %s\n", shown_text(file_or_defaults(e.config_file).c_str()).c_str(),
                     sha256_hex(conf.data(), conf.size()).c_str());
        std::fprintf(out, "  Rules %s, %zu rules, SHA-256 %s\n", shown_text(file_or_defaults(e.rules_file).c_str()).c_str(),
                     table.size() / filter_rule_size, sha256_hex(table.data(), table.size()).c_str());
    } else {
        std::fprintf(out, "  Firmware %s, %ld records, SHA-256 %s\n", shown_text(e.hex_file.c_str()).c_str(),
                     e.hex_records, shown_text(e.hex_sha256.c_str()).c_str());
    }
}

command_outcome unreadable(FILE* out, const record_read& r)
{
    std::fprintf(out, "\a\aError: cannot read the station record: %s\n", r.reason.c_str());
    return failure(status_transfer, "the station record could not be read");
}

command_outcome show_record(FILE* out, const char* port, const record_read& r)
{
    if (r.entry_count == 0) {
        std::fprintf(out, "No station record of %s yet (%s)\n", port, shown_text(r.path.c_str()).c_str());
        return {};
    }
    std::fprintf(out, "Station record of %s: %ld entries, the last %zu shown (%s)\n", port, r.entry_count,
                 r.last_entries.size(), shown_text(r.path.c_str()).c_str());
    for (const record_entry& e : r.last_entries)
        show_entry(out, e);
    return {};
}

command_outcome show_differences(program& prog, const char* port, const record_read& r)
{
    FILE* out = prog.out;
    if (!r.last_download) {
        std::fprintf(out, "No successful download to %s on record: nothing to compare\n", port);
        return {};
    }
    sent_records sent;
    const record_entry& last = *r.last_download;
    if (!decode(last, sent)) {
        std::fprintf(out, "\a\aError: the records of the download of %s in %s are damaged\n",
                     shown_text(last.time.c_str()).c_str(), shown_text(r.path.c_str()).c_str());
        return failure(status_transfer, "the station record is damaged");
    }
    const std::vector<std::string> lines = differences(sent, prog);
    if (lines.empty()) {
        std::fprintf(out, "Nothing differs from what was sent to %s at %s\n", port, shown_text(last.time.c_str()).c_str());
        return {};
    }
    std::fprintf(out, "Compiled now, against what was sent to %s at %s:\n", port, shown_text(last.time.c_str()).c_str());
    for (const std::string& line : lines)
        std::fprintf(out, "  %s\n", shown_text(line.c_str()).c_str());
    return {};
}

bool is_diff_word(const char* word) { return word != nullptr && std::strlen(word) == 4 && equal_ignore_case(word, "diff", 4); }

}  // namespace

void note_download(program& prog, const command_outcome& outcome)
{
    record_entry e = entry_for(prog, prog.device.name(), "download", outcome);
    e.version = prog.device.version();
    e.config_file = prog.config_file;
    e.rules_file = prog.rules_file;
    // The same bytes the transfer sends (download/dwn_transfer).
    uint8_t conf[station_config_size];
    encode_station_image(prog.station.config, prog.rules, conf);
    e.config_hex = hex_text(conf, sizeof conf);
    const int count = prog.rules.rule_count < rule_limit ? prog.rules.rule_count : rule_limit;
    e.rules_hex = hex_text(prog.rules.rule_table, static_cast<size_t>(count) * filter_rule_size);
    keep(prog, e);
}

void note_firmware(program& prog, const char* port, const char* file_name, const hex_image& image,
                   const command_outcome& outcome)
{
    // The monitor's version is not read on the way to its loader.
    record_entry e = entry_for(prog, port, "firmware", outcome);
    e.hex_file = file_name;
    e.hex_sha256 = image.file_sha256;
    e.hex_records = static_cast<long>(image.records.size());
    keep(prog, e);
}

command_outcome station_command(program& prog, command_line& args)
{
    FILE* out = prog.out;
    bool bad_quote = false;
    const char* word = next_port_word(out, args, bad_quote);
    if (bad_quote)
        return failure(status_usage, "invalid port");
    char port[port_name_capacity] = {};
    bool diff = is_diff_word(word);
    if (word != nullptr && !diff) {
        if (!parse_port_word(out, word, firmware_max_com_port, port))
            return failure(status_usage, "invalid port");
        const char* next = next_word(args, file_name_separators);
        diff = is_diff_word(next);
        if (next != nullptr && !diff)
            return refuse(out, status_usage, "station takes a port and diff, nothing else");
    } else if (diff && next_word(args, file_name_separators) != nullptr) {
        return refuse(out, status_usage, "station takes a port and diff, nothing else");
    }
    if (port[0] == '\0') {
        // The connected port, or the one the last dialogue ran on.
        if (prog.device.name()[0] == '\0')
            return refuse(out, status_usage, "not Connected: name the port (station PORT)");
        std::snprintf(port, sizeof port, "%s", prog.device.name());
    }
    const record_read r = read_record(port, shown_entries);
    if (!r.ok)
        return unreadable(out, r);
    if (r.unreadable_lines > 0)
        std::fprintf(out, "Warning: %d lines of %s are no entry and were skipped\n", r.unreadable_lines,
                     shown_text(r.path.c_str()).c_str());
    return diff ? show_differences(prog, port, r) : show_record(out, port, r);
}
