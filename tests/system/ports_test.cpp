// Ports named by their device path, and the ports command, through the real
// tarnwicket against the real tarnwicket-emu on a pseudo-terminal. The
// Windows build takes only COM names: there, a path is refused as any word
// that is no COM port number.
#include <gtest/gtest.h>

#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/support/console_texts.h"
#include "tests/support/emulator.h"
#include "tests/support/pty.h"
#include "tests/support/transcript.h"
#include "tests/support/wine.h"

namespace {

const std::string echo_passed = ".\nSerial test passed: wrote 63 characters\n";

std::string invalid_port(const std::string& word, int highest)
{
    return "\a\aError: invalid COM port number (1.." + std::to_string(highest) + "): " + word + "\n";
}

// The emulator as COM1, and nothing else to list: the listing's root is an
// empty folder, so that the machine's own ports do not show.
class ports_session : public testing::Test {
protected:
    process_result run(const std::string& input)
    {
        return run_tarnwicket(input, dir.path(),
                              {emu.com_env(1), "TARNWICKET_PORTS_ROOT=" + empty_root.path()});
    }
    std::string received()
    {
        emu.stop();
        return read_file_bytes(dir.file("received.bin"));
    }

    temp_dir dir;
    temp_dir empty_root;
    emulator_process emu{{"--received", dir.file("received.bin")}};
};

TEST_F(ports_session, lists_the_mapped_port_and_marks_it_while_connected)
{
    const process_result r = run("ports\nconnect com1\nports\ndisconnect\nports\nx\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    if (wine_lane()) {
        // The prefix may map other COM ports as well: only COM1 is known,
        // and it is listed first.
        const size_t marked = r.out.find(prompt + connected(9600) + prompt + "COM1 (connected)\n");
        const size_t ended = r.out.find("Disconnected\n" + prompt + "COM1\n");
        EXPECT_NE(marked, std::string::npos) << r.out;
        EXPECT_NE(ended, std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("(connected)", ended), std::string::npos) << r.out;
        return;
    }
    const std::string com1 = "COM1 = " + emu.port_path();
    EXPECT_EQ(r.out, expected_startup() + prompt + com1 + "\n" + prompt + connected(9600) + prompt + com1 +
                         " (connected)\n" + prompt + "Disconnected\n" + prompt + com1 + "\n" + prompt);
}

TEST_F(ports_session, connect_by_path_runs_the_echo_test_and_marks_the_mapped_name_too)
{
    const std::string path = emu.port_path();
    const process_result r = run("connect " + path + " 9600\nserialtest 1\nports\nx\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    if (wine_lane()) {
        EXPECT_EQ(r.out, expected_startup() + prompt + invalid_port(path, 20) + prompt +
                             "\a\aError: not Connected!\n" + prompt + "COM1\n" + prompt);
        EXPECT_EQ(received(), "");
        return;
    }
    EXPECT_EQ(r.out, expected_startup() + prompt + connected(9600) + prompt + echo_passed + prompt + "COM1 = " +
                         path + " (connected)\n" + prompt);
    EXPECT_EQ(received(), handshake + "serialtest\n" + test_chars() + "\x03");
}

// A path with nothing behind it, a file that is no serial line, and a line
// another program holds: each named once with its reason, for connect and
// for firmware, and the console carries on. A path that would drive the
// terminal is refused before anything is opened.
TEST(port_paths, refused_with_the_path_and_the_reason)
{
    temp_dir dir;
    const std::string file = dir.write("plain.txt", "not a line\n");
    pty_peer busy;
    ASSERT_EQ(flock(busy.held(), LOCK_EX | LOCK_NB), 0);
    const std::string missing = "/nonexistent/ttyUSB9";
    const std::string hex = source_dir() + "/examples/firmware.hex";
    const process_result r =
        run_tarnwicket("connect " + missing + "\nconnect " + file + " 4800\nconnect " + busy.path() +
                           "\nfirmware " + missing + " " + hex + "\ny\nconnect /dev/\x1b[2J\nx\n",
                       dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    if (wine_lane()) {
        EXPECT_EQ(r.out, expected_startup() + prompt + invalid_port(missing, 20) + prompt +
                             invalid_port(file, 20) + prompt + invalid_port(busy.path(), 20) + prompt +
                             invalid_port(missing, 40) + prompt + "\a\aError: unknown command: y\n" + prompt +
                             invalid_port("/dev/\\x1b[2J", 20) + prompt);
        return;
    }
    auto refused = [](const std::string& path, const std::string& reason) {
        return "\a\aError: cannot open COM port " + path + ": " + reason +
               "\n\a\aError: could not open COM port " + path + "\n";
    };
    EXPECT_EQ(r.out,
              expected_startup() + prompt + "Connecting at 9600...\n" + refused(missing, std::strerror(ENOENT)) +
                  prompt + "Connecting at 4800...\n" +
                  refused(file, std::string("not a serial line: ") + std::strerror(ENOTTY)) + prompt +
                  "Connecting at 9600...\n" + refused(busy.path(), "in use by another program") + prompt +
                  "\a\aWARNING! This will alter the Tarnwicket firmware!\n"
                  "Do you want to continue (n or y)? [n]: " +
                  refused(missing, std::strerror(ENOENT)) + "Error: Firmware update failed!\n\tTry again!\n" +
                  prompt + "\a\aError: control character in device path: /dev/\\x1b[2J\n" + prompt);
}

}  // namespace
