// A real tarnwicket-emu process on a pseudo-terminal, for device tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.h"

class emulator_process {
public:
    // Starts tarnwicket-emu with `args` and waits for the line on its
    // standard output that names the port ("port: /dev/pts/N").
    explicit emulator_process(const std::vector<std::string>& args = {});
    ~emulator_process();
    emulator_process(const emulator_process&) = delete;
    emulator_process& operator=(const emulator_process&) = delete;

    const std::string& port_path() const { return port_path_; }
    // The environment entry that maps COMn of the utility to this emulator.
    std::string com_env(int n) const;
    // Ends the emulator (SIGTERM, then SIGKILL after 5 s) and returns its
    // exit status (128 + signal when one ended it); later calls return the
    // same status.
    int stop();
    // Everything the emulator wrote on stdout and stderr (complete after stop()).
    const std::string& output() const { return child_->output(); }
    // The process, for callers that watch its output as it runs.
    child_process& process() { return *child_; }

private:
    std::unique_ptr<child_process> child_;
    bool stopped_ = false;
    int status_ = -1;
    std::string port_path_;
};

std::string emulator_binary();
