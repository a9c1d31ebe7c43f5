/*
 * Starts and stops tarnwicket-emu as a child process, taking its pty path from the line it prints,
 * and maps COMn to that path either through an environment entry or, under Wine, through a link in
 * the prefix that stop() removes again.
 */
#include "tests/support/emulator.h"

#include <signal.h>

#include <stdexcept>

#include "tests/support/wine.h"

std::string emulator_binary()
{
    const std::string folder = programs_folder();
    return folder.empty() ? TW_EMULATOR_BINARY : folder + "/tarnwicket-emu";
}

emulator_process::emulator_process(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{emulator_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    child_ = std::make_unique<child_process>(argv, process_options{}, false);
    const size_t at = child_->wait_for("port: ", 0, 10000);
    const size_t eol = at == std::string::npos ? at : child_->wait_for("\n", at, 10000);
    // A missing "port: " or a missing newline after it within 10 s both fail here; the child is
    // stopped before the throw, since the destructor never runs for an object whose constructor
    // throws.
    if (eol == std::string::npos) {
        stop();
        throw std::runtime_error("tarnwicket-emu did not name its port: " + child_->output());
    }
    port_path_ = child_->output().substr(at, eol - 1 - at);
}

emulator_process::~emulator_process()
{
    stop();
}

std::string emulator_process::com_env(int n) const
{
    // The Windows build finds COMn only through the Wine prefix; the entry
    // returned then merely records the mapping.
    if (wine_lane()) {
        wine_link_com(n, port_path_);
        return "TW_WINE_COM" + std::to_string(n) + "=" + port_path_;
    }
    return "TARNWICKET_COM" + std::to_string(n) + "=" + port_path_;
}

int emulator_process::stop()
{
    // Later calls, including the destructor's after an explicit stop, return the first status
    // without signalling again.
    if (stopped_)
        return status_;
    stopped_ = true;
    // The Wine link to the pty is removed before the emulator is signalled.
    if (wine_lane() && !port_path_.empty())
        wine_unlink_com_to(port_path_);
    child_->signal(SIGTERM);
    status_ = child_->finish(5000);
    return status_;
}
