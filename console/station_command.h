// The ledger at the console: the entry each download and firmware
// update appends (ledger/ledger.h), its warning when it cannot be
// kept, and the "station" command that shows it and compares it with what
// is compiled now.
#pragma once

#include <string>

#include "common/text.h"
#include "ledger/ledger.h"

struct program;
struct command_outcome;
struct hex_image;
struct download_payload;
struct result_key;
struct port_address;

// Which ledger is the station's reached through `address`: the station name
// given to the run, else what the address resolves to, with a COMn alias's
// former ledger read until the new one exists.
ledger_key station_ledger_key(const program& prog, const port_address& address);

// Why `name` cannot name a station, as "it is empty" ("" when it can): it
// is empty, longer than station_name_limit, or holds a byte outside
// printable ASCII (space to tilde).
constexpr size_t station_name_limit = 64;
std::string station_name_fault(const std::string& name);

// Appends the entry of the download just run to the session's station
// ledger, with the parts the device acknowledged (one of ledger/'s
// acknowledged_ texts), the payload the transfer was given and where and
// how it failed (`key`); a ledger that cannot be written costs one warning
// line.
void note_download(program& prog, const command_outcome& outcome, const char* acknowledged,
                   const download_payload& payload, const result_key& key);

// The same for a firmware update of `image`, read from `file_name`, on `port`.
void note_firmware(program& prog, const port_address& port, const char* file_name, const hex_image& image,
                   const command_outcome& outcome, const result_key& key);

// --if-changed: the time of the ledger entry of the session's port that
// says the station last took exactly `payload`, acknowledged whole, when
// the latest download on record is that one; "" when the download must go
// (no ledger, another payload, a later download that failed, a damaged
// entry).
std::string download_unchanged_since(const program& prog, const download_payload& payload);

// The same for a firmware update of `image` on `port`: the time of the
// latest update on record when it succeeded with a file of the same SHA-256.
std::string firmware_unchanged_since(const program& prog, const port_address& port, const hex_image& image);

// station [PORT] [diff]: PORT's ledger, or without it the named station's,
// or the session's port's
command_outcome station_command(program& prog, command_line& args);
