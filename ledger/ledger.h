// The ledger: what this machine sent to each station, kept because
// the device cannot be read back. One file of JSON lines a station, in the
// state folder (common/state_folder.h), named after the station's key (what
// its port reaches, or the name the operator gave it); each download and
// firmware update appends one entry.
// Nothing prints here: the console words every result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/payload.h"

struct ledger_entry {
    std::string time;       // UTC, "YYYY-MM-DDTHH:MM:SSZ"
    std::string port;       // as the operator wrote it
    std::string device;     // the device file a COMn name maps to; "" when none
    std::string version;    // the device's version line; "" when not read
    std::string operation;  // "download" or "firmware"
    bool ok = false;
    std::string reason;     // why it failed; "" when ok
    // Where it failed and how, as the device session's result named them
    // (device/session.h: result_key), e.g. "rules_data" and "refused", or
    // "loader" and "no_sync_ack"; "" when ok, or when it failed before any
    // dialogue, and in an entry written before the record kept them.
    std::string stage;
    std::string fault;
    // download: the parts the device acknowledged before the download ended
    // (one of the download_acknowledged texts below); "" in an entry
    // written before the ledger kept it.
    std::string acknowledged;
    // download: the records exactly as sent, hexadecimal, and their sources
    // ("" for a record no file was compiled into: the defaults).
    std::string config_file;
    std::string config_hex;
    std::string rules_file;
    std::string rules_hex;
    // firmware
    std::string hex_file;
    std::string hex_sha256;
    long hex_records = 0;

    // Set by parse_entry: why the entry read back cannot be trusted (its
    // result is neither "ok" nor "failed", a record's hexadecimal is not
    // what entry_json writes or does not fit the device's records, a digest
    // disagrees with its record...); "" for an entry that is whole.
    std::string damage;
    bool result_unknown = false;  // the damage is in the result itself
};

// The texts of ledger_entry::acknowledged, from nothing to the whole.
extern const char* const acknowledged_nothing;          // "nothing"
extern const char* const acknowledged_configuration;    // "configuration"
extern const char* const acknowledged_configuration_and_rules;  // "configuration and rules"

// The bytes a download entry says were sent, the payload as the transfer
// took it, when parse_entry found the entry whole; false (and nothing) for a
// damaged entry or one that is not a download.
bool records_of(const ledger_entry& e, download_payload& out);

// The current time as ledger_entry::time holds it.
std::string ledger_time_now();

// The file name of a station's ledger: "station-", its key with every byte
// but letters, digits, '-' and '_' written %XX (so no two keys share a file,
// and no name leaves the folder or hides in it), then ".jsonl".
std::string ledger_file_name(const std::string& key);

// Which ledger is a station's. `name` keys the file: the station's name when
// the operator gave one, else what its port reaches (the device or server a
// COMn alias maps to, a path or network address as written), so one alias
// pointed at several sites keeps each apart. `former`: the key the same
// station's ledger had when ledgers were named by the port word (a COMn
// alias); while no file of `name` exists that one is read instead, so a
// history kept before is not lost; "" when there is none.
struct ledger_key {
    std::string name;
    std::string former;
};

// One entry as one line of JSON, without the line end. A download's entry
// also carries the SHA-256 of each record (config_sha256, rules_sha256).
std::string entry_json(const ledger_entry& e);

// Reads one line written by entry_json; false for a line that is not one
// (cut short by a crash, say). A line that is an entry but not one that
// entry_json could have written comes back with `damage` saying why: every
// reader of the ledger (the station command, its diff) goes through here,
// so an entry is damaged or whole alike for all of them.
bool parse_entry(const std::string& line, ledger_entry& e);

struct ledger_written {
    bool ok = false;
    std::string path;    // the ledger's file, when known
    std::string reason;  // why it could not be written
};

// Appends `e` to the ledger of `key` (never to a former file), creating the folder and the file
// (mode 0600) as needed. The line goes in one write under an exclusive lock
// on the file, so runs writing at once never mix their lines; a symbolic
// link or another user's file is refused, never written through. A write
// that fails part way (a full disk, a file-size limit) is taken back, so
// the ledger keeps no cut line of its own making.
ledger_written append_entry(const ledger_key& key, const ledger_entry& e);

// The longest line an entry can be, with room to spare: two records in
// hexadecimal, and file names, a device path, a version line and a reason,
// each up to a path's length with every byte escaped (six characters). A
// longer line is no entry, and reading it holds no more than this.
constexpr size_t longest_entry_line = 256 * 1024;

struct ledger_read {
    bool ok = false;          // the file was read, or there is none yet
    std::string path;         // the file read: the key's, or its former one
    std::string reason;       // why it could not be read
    long entry_count = 0;     // entries in the whole ledger
    std::vector<ledger_entry> last_entries;  // the last ones asked for, oldest first
    // The last successful download, however old, or a later download entry
    // whose result is damaged (it may have been one).
    std::optional<ledger_entry> last_download;
    // The last download and the last firmware update, whatever their
    // result: what the device was last given, or may have been given in
    // part. --if-changed sends nothing only when these ended whole.
    std::optional<ledger_entry> latest_download;
    std::optional<ledger_entry> latest_firmware;
    int unreadable_lines = 0;    // lines that are no entry
};

// Reads the ledger of `key` (its former file while the key's does not
// exist) a line at a time, keeping only its last `keep`
// entries, the last successful download and the counts: a ledger that has
// grown for years costs no more memory than that. The entries kept come
// back judged as parse_entry judges them.
ledger_read read_ledger(const ledger_key& key, size_t keep);
