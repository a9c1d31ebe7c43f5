/*
 * Runs the real utility against a freshly started emulator mapped to COM1, in a temporary folder
 * that either the caller prepares or the file-taking overload fills and then passes to the
 * folder-taking one, and gathers the transcript together with the files the emulator writes there.
 */
#include "tests/support/emulated_run.h"

#include <unistd.h>

#include "tests/support/emulator.h"
#include "tests/support/transcript.h"

emulated_run run_emulated(const std::string& input, const std::vector<std::string>& emulator_args,
                          const session_files& files)
{
    temp_dir dir;
    for (const auto& f : files)
        dir.write(f.first, f.second);
    return run_emulated(dir, input, emulator_args);
}

emulated_run run_emulated(const temp_dir& dir, const std::string& input,
                          const std::vector<std::string>& emulator_args)
{
    std::vector<std::string> args{"--received",   dir.file("received.bin"), "--save-dir", dir.path(),
                                  "--save-image", dir.file("image.txt")};
    args.insert(args.end(), emulator_args.begin(), emulator_args.end());
    emulator_process emu(args);
    emulated_run run;
    run.result = run_tarnwicket(input, dir.path(), {emu.com_env(1)});
    // The emulator is stopped before its files are read, so what it wrote during the run is there
    // to read.
    run.emulator_status = emu.stop();
    run.emulator_output = emu.output();
    run.received = read_file_bytes(dir.file("received.bin"));
    // Saved means conf.bin exists, whatever it holds, so an empty saved file still counts.
    run.saved = access(dir.file("conf.bin").c_str(), F_OK) == 0;
    run.conf_bin = read_file_bytes(dir.file("conf.bin"));
    run.rules_bin = read_file_bytes(dir.file("rules.bin"));
    run.image = read_file_bytes(dir.file("image.txt"));
    return run;
}
