// The ports command as the operator sees it, against a fake /dev and /sys
// (TARNWICKET_PORTS_ROOT): one line per port, what a name stands for, the
// USB strings escaped, and a word when nothing is found. The Windows build
// lists the COM ports of the system it runs on, which no fake tree changes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/console_texts.h"
#include "tests/support/transcript.h"
#include "tests/support/wine.h"

namespace {

void make_path(const temp_dir& root, const std::string& path)
{
    const std::string whole = root.path() + "/" + path;
    for (size_t at = whole.find('/', 1); at != std::string::npos; at = whole.find('/', at + 1))
        mkdir(whole.substr(0, at).c_str(), 0755);
    mkdir(whole.c_str(), 0755);
}

TEST(ports_transcript, one_line_per_port_with_the_usb_strings_escaped)
{
    if (wine_lane())
        GTEST_SKIP() << "the Windows build lists the system's own COM ports";
    temp_dir root;
    const std::string usb = "sys/devices/pci0000:00/usb1/1-2";
    make_path(root, usb + "/1-2:1.0/ttyUSB0");
    make_path(root, "sys/class/tty/ttyUSB0");
    make_path(root, "dev/serial/by-id");
    root.write("dev/ttyUSB0", "");
    root.write(usb + "/manufacturer", "Acme\x1b[2J\n");
    root.write(usb + "/product", "USB-Serial\n");
    ASSERT_EQ(symlink("../../../devices/pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0",
                      (root.path() + "/sys/class/tty/ttyUSB0/device").c_str()),
              0);
    ASSERT_EQ(symlink("../../ttyUSB0", (root.path() + "/dev/serial/by-id/usb-Acme_USB-Serial_42-if00-port0").c_str()),
              0);
    // An adapter unplugged whose link udev has not yet taken away.
    ASSERT_EQ(symlink("../../ttyUSB1", (root.path() + "/dev/serial/by-id/usb-Gone_Adapter_7-if00-port0").c_str()), 0);
    temp_dir empty;

    const process_result found =
        run_tarnwicket("ports\nx\n", "", {"TARNWICKET_PORTS_ROOT=" + root.path(), "TARNWICKET_COM2=/dev/pts/99"});
    EXPECT_EQ(found.out, expected_startup() + prompt +
                             "COM2 = /dev/pts/99\n"
                             "/dev/ttyUSB0: Acme\\x1b[2J USB-Serial\n"
                             "/dev/serial/by-id/usb-Acme_USB-Serial_42-if00-port0 -> /dev/ttyUSB0: "
                             "Acme\\x1b[2J USB-Serial\n"
                             "/dev/serial/by-id/usb-Gone_Adapter_7-if00-port0 -> /dev/ttyUSB1 (missing)\n" +
                             prompt);
    EXPECT_EQ(found.status, 0);

    // "p" is the shortest word: no other command starts with it.
    const process_result none = run_tarnwicket("p\nx\n", "", {"TARNWICKET_PORTS_ROOT=" + empty.path()});
    EXPECT_EQ(none.out, expected_startup() + prompt + "No serial ports found\n" + prompt);
}

}  // namespace
