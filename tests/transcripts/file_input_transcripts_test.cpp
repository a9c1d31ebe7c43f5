// How the real binary reads the operator's files, on Linux and, in the Wine
// lane, on Windows: every byte of the file is read (a Ctrl-Z byte does not
// end it, as a text-mode read on Windows would), and on Windows a device
// name such as NUL is refused instead of being read as an empty file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/support/transcript.h"
#include "tests/support/wine.h"

namespace {

const std::string prompt = "Command> ";
const std::string firmware_question =
    "\a\aWARNING! This will alter the Tarnwicket firmware!\nDo you want to continue (n or y)? [n]: ";
const std::string firmware_failed = "Error: Firmware update failed!\n\tTry again!\n";

// Each file has lines after a Ctrl-Z byte that change the outcome: more
// items, one more rule, and a record that fails its check (a file cut at the
// byte would instead seem cut short after its first record).
TEST(file_input_transcript, ctrl_z_is_read_as_a_byte)
{
    temp_dir dir;
    dir.write("station.cfg", "ssid 3\r\n# stop \x1a here\r\nssid 4\r\n");
    dir.write("filters.rules", "drop implicit\r\n;\x1a\r\npass src AB\r\n");
    dir.write("fw.hex", ":020000040800F2\r\n\x1a\r\n:10010000214601360121470136007EFE09D2190141\r\n:00000001FF\r\n");
    const process_result r = run_tarnwicket("configure station.cfg\nrules filters.rules\nfirmware 3 fw.hex\ny\n", dir.path());
    EXPECT_EQ(r.out, expected_startup() + prompt + "Configuration items processed 2\n" + prompt +
                         "Rules processed 1, implicit 1\n" + prompt + firmware_question +
                         "\a\aError: checksum mismatch (0x01) for line 3 in Firmware file!\n"
                         "\a\aError: Firmware file has some kind of error!\n" +
                         firmware_failed + prompt + "\n");
    EXPECT_EQ(r.status, 1);
}

// NUL with and without an extension, in any case, in a folder: on Windows
// the device, refused; on Linux ordinary files that compile.
TEST(file_input_transcript, device_names_are_no_files_on_windows)
{
    temp_dir dir;
    mkdir(dir.file("sub").c_str(), 0755);
    dir.write("NUL", "ssid 3\n");
    dir.write("sub/Nul.Cfg", "ssid 3\n");
    dir.write("nul.rules", "pass src AB\n");
    dir.write("nul.hex", ":00000001FF\n");
    const process_result r =
        run_tarnwicket("configure NUL\nconfigure sub/Nul.Cfg\nrules nul.rules\nfirmware 3 nul.hex\ny\n", dir.path());
    std::string expected = expected_startup() + prompt;
    if (wine_lane()) {
        const std::string failed = "\a\aError: Configuration processing failed\n";
        expected += "\a\aError: cannot open NUL: not a disk file\n" + failed + prompt +
                    "\a\aError: cannot open sub/Nul.Cfg: not a disk file\n" + failed + prompt +
                    "\a\aError: cannot open nul.rules: not a disk file\n\a\aError: Rule processing failed\n" +
                    prompt + firmware_question + "\a\aError: cannot open nul.hex: not a disk file\n" +
                    firmware_failed + prompt + "\n";
        EXPECT_EQ(r.out, expected);
    } else {
        expected += "Configuration items processed 1\n" + prompt + "Configuration items processed 1\n" + prompt +
                    "Rules processed 1, implicit 0\n" + prompt + firmware_question;
        // The file checks, so the command goes on to the port (none here).
        EXPECT_EQ(r.out.compare(0, expected.size(), expected), 0) << r.out;
    }
    EXPECT_EQ(r.status, 1);
}

}  // namespace
