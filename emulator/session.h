// The emulator's event loop: one thread, one poll, monotonic deadlines.
#pragma once

#include "emulator/line.h"
#include "emulator/options.h"

#include <csignal>
#include <cstdio>

struct session_files {
    FILE* log = nullptr;   // --log, or nullptr
    int received_fd = -1;  // --received, or -1
};

// Plays the device on `port` until `stop` is set (by a signal, which is only
// let through while waiting in ppoll with `wait_mask`). 0 on a clean stop,
// -1 when the line failed.
int run_session(const emu_options& opt, line_port& port, const session_files& files,
                volatile sig_atomic_t& stop, const sigset_t& wait_mask);
