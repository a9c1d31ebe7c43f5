#include "ledger/ledger.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <iterator>
#include <utility>

#include "common/hex.h"
#include "common/json_text.h"
#include "common/sha256.h"
#include "common/shown_text.h"
#include "common/state_folder.h"
#include "config/station_config.h"
#include "ledger/ledger_file.h"

namespace {

// ---- JSON, as much of it as the ledger uses: one flat object a line of
// strings, integers and true/false.

void put_field(std::string& out, const char* key, const std::string& value)
{
    out += out.size() > 1 ? ",\"" : "\"";
    out += key;
    out += "\":";
    // Every byte outside printable ASCII escaped: the line stays ASCII
    // whatever a file name or a device's reply holds, and a reader gets the
    // bytes back as they were.
    put_json_string(out, value, json_other_bytes::escaped);
}

void put_number(std::string& out, const char* key, long value)
{
    out += ",\"";
    out += key;
    out += "\":" + std::to_string(value);
}

std::string digest_of_hex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    bytes_of_hex(hex, bytes);
    return sha256_hex(bytes.data(), bytes.size());
}

bool is_digest(const std::string& text) { return text.size() == 64 && is_hex_text(text); }

// Why a download entry's records are not what a download sent; "" when
// they are. `config_sum` and `rules_sum` are the digests the line carried
// ("" for one it did not).
std::string download_damage(const ledger_entry& e, const std::string& config_sum, const std::string& rules_sum,
                            download_payload& records)
{
    if (!bytes_of_hex(e.config_hex, records.config))
        return "config_hex is not lower-case hexadecimal, two digits a byte";
    if (records.config.size() != station_config_size)
        return "config_hex holds " + std::to_string(records.config.size()) + " bytes, not " +
               std::to_string(station_config_size);
    if (!bytes_of_hex(e.rules_hex, records.rules))
        return "rules_hex is not lower-case hexadecimal, two digits a byte";
    if (records.rules.size() % filter_rule_size != 0)
        return "rules_hex holds " + std::to_string(records.rules.size()) + " bytes, not a whole number of " +
               std::to_string(filter_rule_size) + "-byte rules";
    const size_t rules = records.rules.size() / filter_rule_size;
    if (rules > static_cast<size_t>(rule_limit))
        return "rules_hex holds " + std::to_string(rules) + " rules; the device's table holds " +
               std::to_string(rule_limit);
    station_config config{};
    rules_state counted;
    decode_station_image(records.config.data(), config, counted);
    if (counted.rule_count != rules)
        return "the configuration counts " + std::to_string(counted.rule_count) + " rules, rules_hex holds " +
               std::to_string(rules);
    if (!config_sum.empty() && config_sum != sha256_hex(records.config.data(), records.config.size()))
        return "config_sha256 is not the digest of config_hex";
    if (!rules_sum.empty() && rules_sum != sha256_hex(records.rules.data(), records.rules.size()))
        return "rules_sha256 is not the digest of rules_hex";
    return "";
}

struct json_reader {
    const std::string& text;
    size_t at = 0;

    void blanks()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r'))
            at++;
    }
    bool take(char ch)
    {
        blanks();
        if (at < text.size() && text[at] == ch) {
            at++;
            return true;
        }
        return false;
    }
    bool string(std::string& out)
    {
        out.clear();
        if (!take('"'))
            return false;
        while (at < text.size()) {
            const char ch = text[at++];
            if (ch == '"')
                return true;
            if (ch != '\\') {
                out += ch;
                continue;
            }
            if (at >= text.size())
                return false;
            const char esc = text[at++];
            switch (esc) {
            case '"': case '\\': case '/': out += esc; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                unsigned code = 0;
                if (!read_json_escape_code(text, at, code))
                    return false;
                // Up to 0xFF a byte, as written; a tool that wrote a wider
                // character gets it back in UTF-8.
                if (code <= 0xFF) {
                    out += static_cast<char>(code);
                } else if (code <= 0x7FF) {
                    out += static_cast<char>(0xC0 | (code >> 6));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | (code >> 12));
                    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                }
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    // A number, true, false or null, as its text.
    bool word(std::string& out)
    {
        blanks();
        const size_t start = at;
        while (at < text.size() && std::strchr("+-.0123456789eEtruefalsn", text[at]) != nullptr)
            at++;
        out = text.substr(start, at - start);
        return !out.empty();
    }
};

// Splits a ledger's bytes into lines as they are read, holding one line at a
// time: a ledger of years is never held whole. A line longer than any entry
// can be is passed on as too long, its bytes dropped as they come.
class line_splitter {
public:
    explicit line_splitter(std::function<void(const std::string& line, bool too_long)> on_line)
        : on_line_(std::move(on_line))
    {
    }
    void feed(const char* bytes, size_t n)
    {
        for (size_t i = 0; i < n; i++) {
            if (bytes[i] == '\n') {
                end_line();
                continue;
            }
            if (line_.size() < longest_entry_line)
                line_ += bytes[i];
            else
                too_long_ = true;
        }
    }
    // The last line, when the file does not end with a line end.
    void finish()
    {
        if (!line_.empty() || too_long_)
            end_line();
    }

private:
    void end_line()
    {
        on_line_(line_, too_long_);
        line_.clear();
        too_long_ = false;
    }
    std::function<void(const std::string&, bool)> on_line_;
    std::string line_;
    bool too_long_ = false;
};


// The state folder's path for the ledger file keyed `key`, or "" and the
// reason there is none.
std::string ledger_path(const std::string& key, std::string& reason)
{
    const state_folder_result folder = find_state_folder();
    reason = folder.reason;
    return folder.path.empty() ? "" : folder.path + ledger_file::separator + ledger_file_name(key);
}

}  // namespace

std::string ledger_time_now()
{
    const std::time_t now = std::time(nullptr);
    const std::tm utc = ledger_file::utc_time(now);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string ledger_file_name(const std::string& key)
{
    static const char digits[] = "0123456789ABCDEF";
    // The prefix keeps a COMn name from naming the Windows device COMn.
    std::string name = "station-";
    for (const char ch : key) {
        const unsigned char code = static_cast<unsigned char>(ch);
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
            ch == '_') {
            name += ch;
        } else {
            name += '%';
            name += digits[code >> 4];
            name += digits[code & 0x0F];
        }
    }
    return name + ".jsonl";
}

std::string entry_json(const ledger_entry& e)
{
    std::string out = "{";
    put_field(out, "time", e.time);
    put_field(out, "port", e.port);
    put_field(out, "device", e.device);
    put_field(out, "version", e.version);
    put_field(out, "operation", e.operation);
    put_field(out, "result", e.ok ? "ok" : "failed");
    put_field(out, "reason", e.reason);
    if (!e.stage.empty() || !e.fault.empty()) {
        put_field(out, "stage", e.stage);
        put_field(out, "fault", e.fault);
    }
    if (e.operation == "download") {
        put_field(out, "acknowledged", e.acknowledged);
        put_field(out, "config_file", e.config_file);
        put_field(out, "config_sha256", digest_of_hex(e.config_hex));
        put_field(out, "config_hex", e.config_hex);
        put_field(out, "rules_file", e.rules_file);
        put_field(out, "rules_sha256", digest_of_hex(e.rules_hex));
        put_field(out, "rules_hex", e.rules_hex);
    } else {
        put_field(out, "hex_file", e.hex_file);
        put_field(out, "hex_sha256", e.hex_sha256);
        put_number(out, "hex_records", e.hex_records);
    }
    return out + "}";
}

const char* const acknowledged_nothing = "nothing";
const char* const acknowledged_configuration = "configuration";
const char* const acknowledged_configuration_and_rules = "configuration and rules";

namespace {

// The digests a download's line carried, "" for one it did not carry.
struct entry_digests {
    std::string config;
    std::string rules;
};

// Everything parse_entry does but check a download's records against
// themselves and the device's sizes: the part that costs, on a ledger of
// years, and that read_ledger leaves to the entries it keeps.
bool parse_fields(const std::string& line, ledger_entry& e, entry_digests& digests)
{
    e = ledger_entry{};
    json_reader in{line};
    if (!in.take('{'))
        return false;
    bool have_result = false;
    bool have_acknowledged = false;
    bool result_not_text = false;
    bool value_not_text = false;   // any other value that is not a string
    std::string result;
    std::string records_text;  // hex_records as written
    bool first = true;
    while (!in.take('}')) {
        if (!first && !in.take(','))
            return false;
        first = false;
        std::string key;
        std::string value;
        if (!in.string(key) || !in.take(':'))
            return false;
        in.blanks();
        const bool text = in.at < line.size() && line[in.at] == '"';
        if (text ? !in.string(value) : !in.word(value))
            return false;
        // entry_json writes every value as a string but hex_records; a key
        // it does not write (a later version's) is passed over.
        struct named {
            const char* key;
            std::string* field;
        };
        const named strings[] = {
            {"result", &result},
            {"time", &e.time},
            {"port", &e.port},
            {"device", &e.device},
            {"version", &e.version},
            {"operation", &e.operation},
            {"reason", &e.reason},
            {"stage", &e.stage},
            {"fault", &e.fault},
            {"acknowledged", &e.acknowledged},
            {"config_file", &e.config_file},
            {"config_sha256", &digests.config},
            {"config_hex", &e.config_hex},
            {"rules_file", &e.rules_file},
            {"rules_sha256", &digests.rules},
            {"rules_hex", &e.rules_hex},
            {"hex_file", &e.hex_file},
            {"hex_sha256", &e.hex_sha256},
        };
        if (key == "hex_records")
            records_text = text ? "" : value;
        for (const named& n : strings) {
            if (key != n.key)
                continue;
            *n.field = value;
            if (!text)
                (n.field == &result ? result_not_text : value_not_text) = true;
        }
        have_result = have_result || key == "result";
        have_acknowledged = have_acknowledged || key == "acknowledged";
    }
    in.blanks();
    if (in.at != line.size() || !have_result || e.operation.empty())
        return false;

    // A value of another kind than entry_json writes is damage in itself;
    // so is any value a download or an update never writes.
    e.ok = !result_not_text && result == "ok";
    if (result_not_text || (result != "ok" && result != "failed")) {
        e.result_unknown = true;
        e.damage = "its result is neither \"ok\" nor \"failed\"";
        return true;
    }
    if (value_not_text) {
        e.damage = "a value that should be text is not";
        return true;
    }
    if (e.operation == "download") {
        if (have_acknowledged && e.acknowledged != acknowledged_nothing &&
            e.acknowledged != acknowledged_configuration && e.acknowledged != acknowledged_configuration_and_rules)
            e.damage = "its acknowledged parts are none a download names";
        else if (e.ok && have_acknowledged && e.acknowledged != acknowledged_configuration_and_rules)
            e.damage = "it succeeded without every part acknowledged";
    } else if (e.operation == "firmware") {
        char* end = nullptr;
        const long records = records_text.empty() ? -1 : std::strtol(records_text.c_str(), &end, 10);
        if (records < 0 || end == nullptr || *end != '\0')
            e.damage = "hex_records is not a count";
        else
            e.hex_records = records;
        if (e.damage.empty() && !is_digest(e.hex_sha256))
            e.damage = "hex_sha256 is not a SHA-256 in lower-case hexadecimal";
    } else {
        e.damage = "its operation is neither download nor firmware";
    }
    return true;
}

void check_records(ledger_entry& e, const entry_digests& digests)
{
    download_payload records;
    if (e.operation == "download" && e.damage.empty())
        e.damage = download_damage(e, digests.config, digests.rules, records);
}

}  // namespace

bool parse_entry(const std::string& line, ledger_entry& e)
{
    entry_digests digests;
    if (!parse_fields(line, e, digests))
        return false;
    check_records(e, digests);
    return true;
}

bool records_of(const ledger_entry& e, download_payload& out)
{
    out = download_payload{};
    if (e.operation != "download" || !e.damage.empty())
        return false;
    return bytes_of_hex(e.config_hex, out.config) && bytes_of_hex(e.rules_hex, out.rules);
}

ledger_written append_entry(const ledger_key& key, const ledger_entry& e)
{
    ledger_written w;
    w.path = ledger_path(key.name, w.reason);
    if (w.path.empty())
        return w;
    w.reason = make_folders(w.path);
    if (w.reason.empty())
        w.reason = ledger_file::append_line(w.path, entry_json(e) + "\n");
    w.ok = w.reason.empty();
    return w;
}

ledger_read read_ledger(const ledger_key& key, size_t keep)
{
    ledger_read r;
    r.path = ledger_path(key.name, r.reason);
    if (r.path.empty())
        return r;
    // Each line is read as an entry; only those kept have their records
    // checked (parse_entry's whole judgement), once the file is read.
    using read_entry = std::pair<ledger_entry, entry_digests>;
    std::deque<read_entry> last;
    std::optional<read_entry> last_download;
    std::optional<read_entry> latest_download;
    std::optional<read_entry> latest_firmware;
    line_splitter lines([&](const std::string& line, bool too_long) {
        if (line.empty() && !too_long)
            return;
        read_entry e;
        if (too_long || !parse_fields(line, e.first, e.second)) {
            r.unreadable_lines++;
            return;
        }
        r.entry_count++;
        if (e.first.operation == "download" && (e.first.ok || e.first.result_unknown))
            last_download = e;
        if (e.first.operation == "download")
            latest_download = e;
        if (e.first.operation == "firmware")
            latest_firmware = e;
        last.push_back(std::move(e));
        if (last.size() > keep)
            last.pop_front();
    });
    bool exists = false;
    r.reason = ledger_file::read_file(
        r.path, [&lines](const char* bytes, size_t n) { lines.feed(bytes, n); }, exists);
    if (r.reason.empty() && !exists && !key.former.empty() && key.former != key.name) {
        // Nothing kept under the key yet: the history the station had under
        // its former name, until the first entry starts the key's own file.
        const std::string former = ledger_path(key.former, r.reason);
        bool former_exists = false;
        if (!former.empty())
            r.reason = ledger_file::read_file(
                former, [&lines](const char* bytes, size_t n) { lines.feed(bytes, n); }, former_exists);
        if (former_exists || !r.reason.empty())
            r.path = former;
    }
    if (!r.reason.empty())
        return r;
    lines.finish();
    for (read_entry& e : last) {
        check_records(e.first, e.second);
        r.last_entries.push_back(std::move(e.first));
    }
    if (last_download) {
        check_records(last_download->first, last_download->second);
        r.last_download = std::move(last_download->first);
    }
    for (auto [from, to] : {std::make_pair(&latest_download, &r.latest_download),
                            std::make_pair(&latest_firmware, &r.latest_firmware)})
        if (*from) {
            check_records((*from)->first, (*from)->second);
            *to = std::move((*from)->first);
        }
    r.ok = true;
    return r;
}
