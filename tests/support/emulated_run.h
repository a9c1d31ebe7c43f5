// One run of the real utility against a real tarnwicket-emu on a pty, the
// emulator mapped to COM1: what the utility printed, every byte the device
// received, and what the device kept of a download or a firmware update.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"

struct emulated_run {
    process_result result;
    std::string received;         // every byte the device received
    bool saved = false;           // the download receiver accepted the finish packet
    std::string conf_bin;         // what it saved of a download
    std::string rules_bin;
    std::string image;            // what the loader programmed ("" when it never finished)
    int emulator_status = -1;
    std::string emulator_output;  // the emulator's own output, for failure messages
};

// Files written into the session's folder before the run: {name, content}.
using session_files = std::vector<std::pair<std::string, std::string>>;

// The same in `dir`, a folder the caller has prepared (a FIFO, say); the
// emulator's files go there too.
emulated_run run_emulated(const temp_dir& dir, const std::string& input,
                          const std::vector<std::string>& emulator_args);

// Starts the emulator with `emulator_args`, runs tarnwicket with `input` in a
// fresh folder holding `files` (so commands name them relatively), stops the
// emulator and collects what it kept.
emulated_run run_emulated(const std::string& input, const std::vector<std::string>& emulator_args,
                          const session_files& files = {});
