// How the real binary reads the operator's files, on Linux and, in the Wine
// lane, on Windows: every byte of the file is read (a Ctrl-Z byte does not
// end it, as a text-mode read on Windows would), and on Windows a device
// name such as NUL is refused instead of being read as an empty file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/support/console_texts.h"
#include "tests/support/firmware_dialogue.h"
#include "tests/support/transcript.h"
#include "tests/support/wine.h"

namespace {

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
                         "Rules processed 1, implicit 1\n" + prompt + firmware_dialogue::confirm +
                         "\a\aError: checksum mismatch (0x01) for line 3 in Firmware file!\n"
                         "\a\aError: Firmware file has some kind of error!\n" +
                         firmware_dialogue::failed + prompt + "\n");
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
                    prompt + firmware_dialogue::confirm + "\a\aError: cannot open nul.hex: not a disk file\n" +
                    firmware_dialogue::failed + prompt + "\n";
        EXPECT_EQ(r.out, expected);
    } else {
        expected += "Configuration items processed 1\n" + prompt + "Configuration items processed 1\n" + prompt +
                    "Rules processed 1, implicit 0\n" + prompt + firmware_dialogue::confirm;
        // The file checks, so the command goes on to the port (none here).
        EXPECT_EQ(r.out.compare(0, expected.size(), expected), 0) << r.out;
    }
    EXPECT_EQ(r.status, 1);
}

}  // namespace

namespace {

std::string utf16le(const std::string& ascii)
{
    std::string s = "\xFF\xFE";
    for (char c : ascii)
        s += std::string(1, c) + '\0';
    return s;
}

std::string utf32be(const std::string& ascii)
{
    std::string s("\0\0\xFE\xFF", 4);
    for (char c : ascii)
        s += std::string(3, '\0') + c;
    return s;
}

// A NUL byte refuses its line however far into the line it sits, shown
// escaped, and nothing of the file is compiled; a UTF-8 mark at the start
// is skipped; a wide encoding is refused whole with its name.
TEST(file_input_transcript, nul_bytes_and_byte_order_marks)
{
    temp_dir dir;
    dir.write("call.cfg", std::string("ssid 3\ncall ab1\0cde\n", 20));
    dir.write("beacon.cfg", std::string("beacon 60\0 0\r\n", 14));
    dir.write("bom.cfg", "\xEF\xBB\xBFssid 3\r\nbeacon 60\r\n");
    dir.write("wide.cfg", utf16le("ssid 3\r\n"));
    dir.write("comment.rules", std::string("pass src AB\n;comment \0 too\n", 27));
    dir.write("bom.rules", "\xEF\xBB\xBF;filters\npass src AB\n");
    dir.write("wide.rules", utf32be("pass src AB\n"));
    dir.write("wide.hex", utf16le(":00000001FF\r\n"));
    const process_result r = run_tarnwicket("configure call.cfg\nconfigure beacon.cfg\nconfigure bom.cfg\n"
                                            "configure wide.cfg\nrules comment.rules\nrules bom.rules\n"
                                            "rules wide.rules\nfirmware 3 wide.hex\ny\n",
                                            dir.path());
    const std::string conf_failed = "\a\aError: Configuration processing failed\n";
    const std::string rules_failed = "\a\aError: Rule processing failed\n";
    EXPECT_EQ(r.out, expected_startup() + prompt + "\a\aError: line 2: NUL byte in the line: call ab1\\x00cde\n" +
                         conf_failed + prompt + "\a\aError: line 1: NUL byte in the line: beacon 60\\x00 0\n" +
                         conf_failed + prompt + "Configuration items processed 2\n" + prompt +
                         "\a\aError: wide.cfg: file is UTF-16: save it as ASCII or UTF-8\n" + conf_failed +
                         prompt + "\a\aError: line 2: NUL byte in the line: ;comment \\x00 too\n" + rules_failed +
                         prompt + "Rules processed 1, implicit 0\n" + prompt +
                         "\a\aError: wide.rules: file is UTF-32: save it as ASCII or UTF-8\n" + rules_failed +
                         prompt + firmware_dialogue::confirm +
                         "\a\aError: Firmware file is UTF-16: save it as ASCII or UTF-8!\n"
                         "\a\aError: Firmware file has some kind of error!\n" +
                         firmware_dialogue::failed + prompt + "\n");
    EXPECT_EQ(r.status, 1);
}

// /dev/zero never ends a line: its first line is refused for its NUL bytes
// as soon as 256 of them are in, by each reader.
TEST(file_input_transcript, dev_zero_is_refused_at_once)
{
    if (wine_lane())
        GTEST_SKIP() << "a POSIX device";
    std::string zeros;
    for (int i = 0; i < 255; i++)
        zeros += "\\x00";
    std::string hex_zeros;
    for (int i = 0; i < 511; i++)
        hex_zeros += "\\x00";
    const process_result r = run_tarnwicket("configure /dev/zero\nrules /dev/zero\nfirmware 3 /dev/zero\ny\n");
    EXPECT_EQ(r.out, expected_startup() + prompt + "\a\aError: line 1: NUL byte in the line: " + zeros + "\n" +
                         "\a\aError: Configuration processing failed\n" + prompt +
                         "\a\aError: line 1: NUL byte in the line: " + zeros + "\n" +
                         "\a\aError: Rule processing failed\n" + prompt + firmware_dialogue::confirm +
                         "\a\aError: NUL byte (" + hex_zeros + ") for line 1 in Firmware file!\n" +
                         "\a\aError: Firmware file has some kind of error!\n" + firmware_dialogue::failed + prompt +
                         "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.timed_out);
}

// Started with standard descriptors closed, the utility reads and writes
// none of its own descriptors in their place: a closed input is an empty
// one (status 1), a closed output fails like a full one (status 74). With
// both closed it once read its own help text as commands and wrote a map.
TEST(file_input_transcript, closed_standard_descriptors)
{
    if (wine_lane())
        GTEST_SKIP() << "descriptors of a POSIX process";
    const struct {
        const char* name;
        const char* redirections;
        int status;
        bool prompt_seen;
        const char* err;
    } cases[] = {
        {"input", "<&-", 1, true, ""},
        {"input_and_output", "<&- >&-", 74, false, "tarnwicket: error writing standard output\n"},
        {"output", ">&-", 74, false, "tarnwicket: error writing standard output\n"},
        {"all_three", "<&- >&- 2>&-", 74, false, ""},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        process_options opt;
        opt.cwd = dir.path();
        opt.stdin_text = "x\n";
        opt.timeout_seconds = 10;
        opt.env = {"TW=" + tarnwicket_binary()};
        const process_result r = run_process(
            {"/bin/bash", "-c", std::string("\"$TW\" ") + c.redirections + "; echo \"status $?\""}, opt);
        EXPECT_FALSE(r.timed_out) << c.name;
        EXPECT_EQ(r.out.substr(r.out.find("status")), "status " + std::to_string(c.status) + "\n") << c.name;
        EXPECT_EQ(r.out.find(prompt) != std::string::npos, c.prompt_seen) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        // Nothing read as a command: no map, no file of any kind.
        EXPECT_EQ(run_process({"/bin/ls", "-A", dir.path()}, {}).out, "") << c.name;
    }
}

}  // namespace
