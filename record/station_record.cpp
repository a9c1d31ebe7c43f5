#include "record/station_record.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <iterator>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/sha256.h"
#include "common/shown_text.h"
#include "common/state_folder.h"
#include "config/station_config.h"
#ifdef _WIN32
#include "common/win32_text.h"
#endif

namespace {

#ifdef _WIN32
const char separator = '\\';
#else
const char separator = '/';
#endif

// ---- JSON, as much of it as the record uses: one flat object a line of
// strings, integers and true/false.

void put_string(std::string& out, const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        const unsigned char code = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (code >= 0x20 && code < 0x7F) {
            out += ch;
        } else {
            // Control characters and every byte above ASCII, one \u00XX a
            // byte: the line stays ASCII whatever a file name or a device's
            // reply holds, and a reader gets the bytes back as they were.
            out += "\\u00";
            out += digits[code >> 4];
            out += digits[code & 0x0F];
        }
    }
    out += '"';
}

void put_field(std::string& out, const char* key, const std::string& value)
{
    out += out.size() > 1 ? ",\"" : "\"";
    out += key;
    out += "\":";
    put_string(out, value);
}

void put_number(std::string& out, const char* key, long value)
{
    out += ",\"";
    out += key;
    out += "\":" + std::to_string(value);
}

int lower_hex_digit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

// The bytes of hexadecimal text as entry_json writes it: lower-case digits,
// two a byte. False for any other text, which no download wrote.
bool bytes_of_hex(const std::string& hex, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (hex.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = lower_hex_digit(hex[i]);
        const int low = lower_hex_digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

std::string digest_of_hex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    bytes_of_hex(hex, bytes);
    return sha256_hex(bytes.data(), bytes.size());
}

bool is_digest(const std::string& text)
{
    if (text.size() != 64)
        return false;
    for (const char ch : text)
        if (lower_hex_digit(ch) < 0)
            return false;
    return true;
}

// Why a download entry's records are not what a download sent; "" when
// they are. `config_sum` and `rules_sum` are the digests the line carried
// ("" for one it did not).
std::string download_damage(const record_entry& e, const std::string& config_sum, const std::string& rules_sum,
                            download_records& records)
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
    static int hex_digit(char ch)
    {
        if (ch >= '0' && ch <= '9')
            return ch - '0';
        if (ch >= 'a' && ch <= 'f')
            return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F')
            return ch - 'A' + 10;
        return -1;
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
                if (at + 4 > text.size())
                    return false;
                unsigned code = 0;
                for (int i = 0; i < 4; i++) {
                    const int d = hex_digit(text[at++]);
                    if (d < 0)
                        return false;
                    code = code * 16 + static_cast<unsigned>(d);
                }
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

std::string os_reason(int error) { return std::strerror(error); }

// Splits a record's bytes into lines as they are read, holding one line at a
// time: a record of years is never held whole. A line longer than any entry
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

#ifndef _WIN32

// Appends `line` to the file at `path` as described in the header.
std::string append_line(const std::string& path, const std::string& line)
{
    // O_NOFOLLOW: a link at the name is refused, not written through;
    // O_NONBLOCK: a FIFO put there cannot hold the program.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                          0600);
    if (fd < 0) {
        if (errno == ELOOP)
            return shown_text(path.c_str()) + " is a symbolic link";
        return "cannot write " + shown_text(path.c_str()) + ": " + os_reason(errno);
    }
    struct stat st {};
    std::string fault;
    if (fstat(fd, &st) != 0)
        fault = "cannot write " + shown_text(path.c_str()) + ": " + os_reason(errno);
    else if (!S_ISREG(st.st_mode))
        fault = shown_text(path.c_str()) + " is not a regular file";
    else if (st.st_uid != geteuid())
        fault = shown_text(path.c_str()) + " belongs to another user";
    while (fault.empty() && flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            fault = "cannot lock " + shown_text(path.c_str()) + ": " + os_reason(errno);
    // A line an earlier run left cut short (a crash, a full disk) ends
    // here, so that the new entry stays a line of its own.
    std::string bytes = line;
    char last = '\n';
    const bool sized = fault.empty() && fstat(fd, &st) == 0;
    if (sized && st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
        bytes.insert(bytes.begin(), '\n');
    size_t done = 0;
    while (fault.empty() && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fault = "cannot write " + shown_text(path.c_str()) + ": " + os_reason(n < 0 ? errno : EIO);
        else
            done += static_cast<size_t>(n);
    }
    // Part of the line went before the write failed (a full disk, a
    // file-size limit, which fails with EFBIG as SIGXFSZ is ignored): the
    // file goes back to where it was, still under the lock, so that no
    // reader meets half an entry. Shortening a file needs no room.
    if (!fault.empty() && done > 0 && sized)
        (void)!ftruncate(fd, st.st_size);
    if (fault.empty() && fsync(fd) != 0)
        fault = "cannot write " + shown_text(path.c_str()) + ": " + os_reason(errno);
    ::close(fd);  // ends the lock
    return fault;
}

// The whole file at `path`, never through a link; `exists` false when
// there is none.
std::string read_file(const std::string& path, line_splitter& lines, bool& exists)
{
    exists = true;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) {
            exists = false;
            return "";
        }
        if (errno == ELOOP)
            return shown_text(path.c_str()) + " is a symbolic link";
        return "cannot read " + shown_text(path.c_str()) + ": " + os_reason(errno);
    }
    struct stat st {};
    std::string fault;
    if (fstat(fd, &st) != 0)
        fault = "cannot read " + shown_text(path.c_str()) + ": " + os_reason(errno);
    else if (!S_ISREG(st.st_mode))
        fault = shown_text(path.c_str()) + " is not a regular file";
    char buf[8192];
    while (fault.empty()) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fault = "cannot read " + shown_text(path.c_str()) + ": " + os_reason(errno);
        if (n <= 0)
            break;
        lines.feed(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return fault;
}

#else

// The system's reason for the call that just failed, read before anything
// else can reset it.
std::string failed(const char* what, const std::string& path)
{
    const DWORD code = GetLastError();
    return std::string(what) + " " + shown_text(path.c_str()) + ": " + win32_error_text(code);
}

std::string append_line(const std::string& path, const std::string& line)
{
    // FILE_FLAG_OPEN_REPARSE_POINT: a link is opened as itself, and refused.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return failed("cannot write", path);
    std::string fault;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info))
        fault = failed("cannot write", path);
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        fault = shown_text(path.c_str()) + " is a symbolic link";
    else if (GetFileType(h) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        fault = shown_text(path.c_str()) + " is not a regular file";
    OVERLAPPED whole{};
    const bool locked = fault.empty() && LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
    if (fault.empty() && !locked)
        fault = failed("cannot lock", path);
    LARGE_INTEGER zero{};
    if (fault.empty() && !SetFilePointerEx(h, zero, nullptr, FILE_END))
        fault = failed("cannot write", path);
    // A line an earlier run left cut short ends here (see the POSIX side).
    std::string bytes = line;
    LARGE_INTEGER size{};
    const bool sized = fault.empty() && GetFileSizeEx(h, &size);
    if (sized && size.QuadPart > 0) {
        OVERLAPPED at_last{};
        at_last.Offset = static_cast<DWORD>(size.QuadPart - 1);
        at_last.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
        char last = '\n';
        DWORD got = 0;
        if (ReadFile(h, &last, 1, &got, &at_last) && got == 1 && last != '\n')
            bytes.insert(bytes.begin(), '\n');
    }
    DWORD written = 0;
    if (fault.empty() && SetFilePointerEx(h, zero, nullptr, FILE_END) &&
        (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
         written != bytes.size())) {
        fault = failed("cannot write", path);
        // Half a line taken back, as on the POSIX side.
        if (written > 0 && sized && SetFilePointerEx(h, size, nullptr, FILE_BEGIN))
            SetEndOfFile(h);
    }
    if (fault.empty() && !FlushFileBuffers(h))
        fault = failed("cannot write", path);
    if (locked)
        UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(h);
    return fault;
}

std::string read_file(const std::string& path, line_splitter& lines, bool& exists)
{
    std::string fault = refusal_of(path, exists);
    if (!fault.empty() || !exists)
        return fault;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return "cannot read " + shown_text(path.c_str()) + ": " + os_reason(errno);
    char buf[8192];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        lines.feed(buf, n);
    if (std::ferror(f))
        fault = "cannot read " + shown_text(path.c_str()) + ": " + os_reason(errno);
    std::fclose(f);
    return fault;
}

#endif

// The record's path for `port`, or the reason there is none.
std::string record_path(const std::string& port, std::string& reason)
{
    const state_folder_result folder = find_state_folder();
    reason = folder.reason;
    return folder.path.empty() ? "" : folder.path + separator + record_file_name(port);
}

}  // namespace

std::string record_time_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string record_file_name(const std::string& port)
{
    static const char digits[] = "0123456789ABCDEF";
    // The prefix keeps a COMn name from naming the Windows device COMn.
    std::string name = "station-";
    for (const char ch : port) {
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

std::string entry_json(const record_entry& e)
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
// themselves and the device's sizes: the part that costs, on a record of
// years, and that read_record leaves to the entries it keeps.
bool parse_fields(const std::string& line, record_entry& e, entry_digests& digests)
{
    e = record_entry{};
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

void check_records(record_entry& e, const entry_digests& digests)
{
    download_records records;
    if (e.operation == "download" && e.damage.empty())
        e.damage = download_damage(e, digests.config, digests.rules, records);
}

}  // namespace

bool parse_entry(const std::string& line, record_entry& e)
{
    entry_digests digests;
    if (!parse_fields(line, e, digests))
        return false;
    check_records(e, digests);
    return true;
}

bool records_of(const record_entry& e, download_records& out)
{
    out = download_records{};
    if (e.operation != "download" || !e.damage.empty())
        return false;
    return bytes_of_hex(e.config_hex, out.config) && bytes_of_hex(e.rules_hex, out.rules);
}

record_written append_entry(const record_entry& e)
{
    record_written w;
    w.path = record_path(e.port, w.reason);
    if (w.path.empty())
        return w;
    w.reason = make_folders(w.path);
    if (w.reason.empty())
        w.reason = append_line(w.path, entry_json(e) + "\n");
    w.ok = w.reason.empty();
    return w;
}

record_read read_record(const std::string& port, size_t keep)
{
    record_read r;
    r.path = record_path(port, r.reason);
    if (r.path.empty())
        return r;
    // Each line is read as an entry; only those kept have their records
    // checked (parse_entry's whole judgement), once the file is read.
    using read_entry = std::pair<record_entry, entry_digests>;
    std::deque<read_entry> last;
    std::optional<read_entry> last_download;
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
        last.push_back(std::move(e));
        if (last.size() > keep)
            last.pop_front();
    });
    bool exists = false;
    r.reason = read_file(r.path, lines, exists);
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
    r.ok = true;
    return r;
}
