// A real tarnwicket-emu process on a pseudo-terminal, for device tests.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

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
    // exit status; later calls return the same status.
    int stop();
    // Everything the emulator wrote on stdout and stderr (after stop()).
    const std::string& output() const { return output_; }

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int status_ = -1;
    std::string port_path_;
    std::string output_;
};

std::string emulator_binary();
