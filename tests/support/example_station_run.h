// The example station's files (examples/station.cfg, examples/filters.rules
// and a three-record fw.hex) in a folder of a test's own, and batch runs of
// the real utility there on a script s.tw against an emulator as COM1,
// with the state the utility keeps (the ledgers) in a folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/emulator.h"
#include "tests/support/hex_image.h"
#include "tests/support/process.h"
#include "tests/support/transcript.h"
#include "tests/support/wine.h"

class example_station_run : public testing::Test {
protected:
    void SetUp() override
    {
        // Wine keeps its own LOCALAPPDATA, out of the test's reach.
        if (wine_lane())
            GTEST_SKIP() << "the state folder of a Windows program is its prefix's";
        dir.write("station.cfg", read_file_bytes(source_dir() + "/examples/station.cfg"));
        dir.write("filters.rules", read_file_bytes(source_dir() + "/examples/filters.rules"));
        dir.write("fw.hex", make_hex_image(3));
    }

    // The utility with OPTIONS on SCRIPT, written to s.tw.
    process_result run(const std::vector<std::string>& options, const std::string& script,
                       const emulator_process& emu)
    {
        dir.write("s.tw", script);
        std::vector<std::string> command = tarnwicket_command();
        command.insert(command.end(), options.begin(), options.end());
        command.push_back("s.tw");
        return run_process(command,
                           tarnwicket_options("", dir.path(), {emu.com_env(1), "XDG_STATE_HOME=" + state.path()}));
    }

    temp_dir dir;
    temp_dir state;
};
