// Everything the utility holds while it runs: one instance of each record
// and of the device session, which owns the port, held here and handed by
// reference to the handlers.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/version.h"
#include "config/station_config.h"
#include "device/session.h"
#include "download/download.h"
#include "firmware/loader.h"
#include "rules/rules.h"
#include "serial/port_factory.h"

// The protocol waits of every procedure, real values by default.
struct program_timing {
    connect_timing connect;
    serialtest_timing serialtest;
    download_timing download;
    reset_timing reset;        // the monitor's part of a firmware update
    firmware_timing firmware;  // the loader's
};

// The exit statuses of a batch run, one per kind of failure.
enum batch_status : int {
    status_ok = 0,
    status_usage = 2,      // a bad option or script, a command word or argument not taken
    status_compile = 3,    // a configuration or rules file did not compile
    status_device = 4,     // the device could not be reached, or was lost
    status_transfer = 5,   // a transfer or test failed, or a question was answered no
    status_map = 6,        // a map could not be written
    status_interrupted = 130,
};

// What a download or firmware command leaves for a batch run's JSON result
// beyond its outcome; the batch runner clears it before each command.
struct transfer_facts {
    bool known = false;   // the records or the image were at hand: sha256 is theirs
    bool sent = false;    // something of them went to the device
    std::string sha256;   // of what was sent, or would have been
};

// One difference `station diff` finds, as its line shows it: the field
// the line names ("Station Call", "rule 3 Radius", "bytes 4-5"), the value
// sent and the value compiled now, in the displays' words. A rule added or
// removed is the field "rule" with the rule's drules line, and nothing on
// the side where it is not.
struct station_difference {
    std::string field;
    std::optional<std::string> sent;
    std::optional<std::string> now;
};

// What `station ... diff` leaves for a batch run's JSON result; the batch
// runner clears it before each command.
struct diff_facts {
    bool asked = false;     // the command was a station diff
    bool compared = false;  // records on record were compared with those compiled now
    std::vector<station_difference> differences;
};

// Who answers the questions commands ask: the operator (interactive), or,
// in a batch run, the options: yes where --yes may answer, no otherwise.
enum class answer_source { operator_input, batch_no, batch_yes };

struct program {
    // `make_port`: where the session's ports come from (tests give theirs).
    explicit program(port_factory make_port = system_port) : device(std::move(make_port)) {}

    FILE* in = stdin;
    FILE* out = stdout;
    station_state station;
    rules_state rules;
    device_session device;         // every command talks through it
    bool exit_requested = false;  // set by the exit commands
    program_timing timing;
    answer_source answers = answer_source::operator_input;
    // --strict: a warning fails the command that gives it, as a faulty line
    // would, so nothing is downloaded from a file with a slip in it.
    bool strict = false;
    // --if-changed: download and firmware send nothing when the station's
    // ledger says it already took exactly what they would send.
    bool if_changed = false;
    transfer_facts transfer;
    diff_facts diff;
    // The firmware progress as a whole line every tenth of the image rather
    // than one line repainted with '\r': a log keeps every byte written.
    bool progress_lines = false;
    // The files the records were last compiled from, for the ledger;
    // "" while a record holds its defaults.
    std::string config_file;
    std::string rules_file;
    // The station's name (--station, TARNWICKET_STATION): its ledger is
    // kept under it whatever port reaches it; "" to key the ledger by what
    // the port reaches.
    std::string station_name;
};

// How a command ended: status_ok, or the status a batch run stops with and
// the reason it gives on standard error. Every handler returns one; the
// interpreter records it.
struct command_outcome {
    int status = status_ok;
    const char* reason = "";
    bool ok() const { return status == status_ok; }
};

// A failure whose message has been printed already.
constexpr command_outcome failure(int status, const char* reason) { return {status, reason}; }

// A failure whose message is its reason: prints "\a\aError: REASON\n".
command_outcome refuse(FILE* out, int status, const char* reason);
