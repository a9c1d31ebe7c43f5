// Command line of tarnwicket-emu: where the line is, what to record, and the
// faults to inject into each dialogue.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct packet_nak_fault {
    int packet = 0;  // download packet number, from 1
    int times = 0;   // NAK it this many times before accepting it
};

struct packet_reply_fault {
    int packet = 0;
    uint8_t reply = 0;
};

struct loader_reply_fault {
    int record = 0;                // N-th distinct record line, from 1
    std::vector<uint8_t> replies;  // one per send of that line, then normal
};

struct loader_delay_fault {
    int record = 0;           // N-th distinct record line, from 1
    std::vector<int> delays;  // milliseconds, one per send of that line, then none
};

struct emu_options {
    std::string device;  // a real serial device, or "" for a pseudo-terminal

    // General.
    std::string link_path;
    std::string received_path;
    std::string log_path;
    bool pace = false;
    long vanish_after = 0;  // the process kills itself on this received byte (0: never)
    long rate = 9600;       // the monitor's rate at the start, as a device left there by a rate change

    // Command monitor.
    std::string version_text = "Version 2.2b";
    bool no_prompt = false;
    bool no_serialtest_banner = false;
    bool no_echo = false;
    bool silent = false;
    bool chatter = false;
    int echo_change[256];  // the byte echoed for each byte received

    // Download receiver.
    std::string save_dir;
    bool decode = false;
    std::vector<packet_nak_fault> naks;
    std::vector<int> no_reply;
    std::vector<packet_reply_fault> bad_replies;
    double bit_errors = 0.0;
    double drop_bytes = 0.0;
    uint64_t seed = 1;

    // Firmware loader.
    std::string save_image;
    int greet_after_ms = 300;  // from the reset to the ENQ
    bool no_enq = false;
    bool enq_buried = false;
    bool no_sync_ack = false;
    bool no_id_ack = false;
    bool loader_silent = false;
    std::vector<loader_reply_fault> loader_replies;
    std::vector<loader_delay_fault> loader_delays;

    emu_options();
};

// help_shown: the help text or the version was printed; output_failed: it
// could not be written (said on `err`).
enum class parse_result { run, help_shown, failed, output_failed };

// Fills `opt` from the command line. Complaints go to `err`, the help text
// to `out`.
parse_result parse_options(int argc, char** argv, emu_options& opt, FILE* out, FILE* err);

void print_help(FILE* out);
