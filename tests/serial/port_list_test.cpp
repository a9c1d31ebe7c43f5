// The listing of serial ports against a fake /dev and /sys laid out in a
// temporary folder (TARNWICKET_PORTS_ROOT), as Linux shows a UART, the 8250
// driver's placeholders, USB adapters and udev's by-id links.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "serial/port_list.h"
#include "tests/support/process.h"

namespace {

// One thing of the fake tree: a file with `content`, or a symbolic link to
// `target` when it starts with "->".
struct node {
    std::string path;
    std::string content;
};

void make_folders(const std::string& path)
{
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
}

void lay_out(const temp_dir& root, const std::vector<node>& nodes)
{
    for (const node& n : nodes) {
        const std::string path = root.path() + "/" + n.path;
        make_folders(path);
        if (n.content.compare(0, 2, "->") == 0) {
            ASSERT_EQ(symlink(n.content.substr(2).c_str(), path.c_str()), 0) << path;
        } else if (!n.content.empty() && n.content.back() == '/') {
            mkdir(path.c_str(), 0755);
        } else {
            root.write(n.path, n.content);
        }
    }
}

const std::string usb_device = "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
const std::string acm_device = "sys/devices/pci0000:00/0000:00:14.0/usb1/1-3";
const std::string by_id = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

// An FTDI adapter as the usb-serial driver shows it: the tty hangs under a
// port folder, under the interface, under the USB device that has the strings.
const std::vector<node> ftdi_adapter = {
    {"dev/ttyUSB0", ""},
    {usb_device + "/manufacturer", "FTDI\n"},
    {usb_device + "/product", "FT232R USB UART\n"},
    {usb_device + "/1-2:1.0/ttyUSB0/tty/ttyUSB0/", "/"},
    {"sys/class/tty/ttyUSB0/device", "->../../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0"},
    {"dev/serial/by-id/" + by_id, "->../../ttyUSB0"},
};

// A CDC-ACM device: the tty's device is the interface itself; this one
// gives no maker string.
const std::vector<node> acm_board = {
    {"dev/ttyACM0", ""},
    {acm_device + "/product", "Pico\n"},
    {acm_device + "/1-3:1.0/tty/ttyACM0/", "/"},
    {"sys/class/tty/ttyACM0/device", "->../../../devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0"},
};

// ttyS0 is a UART found by the firmware tables; ttyS1 and ttyS2 are the
// 8250 driver's placeholders (older and newer kernels); ttyS3 has no sysfs
// entry at all.
const std::vector<node> legacy_ports = {
    {"dev/ttyS0", ""},
    {"dev/ttyS1", ""},
    {"dev/ttyS2", ""},
    {"dev/ttyS3", ""},
    {"sys/devices/pnp0/00:01/", "/"},
    {"sys/devices/platform/serial8250/serial8250:0/serial8250:0.2/", "/"},
    {"sys/class/tty/ttyS0/device", "->../../../devices/pnp0/00:01"},
    {"sys/class/tty/ttyS1/device", "->../../../devices/platform/serial8250"},
    {"sys/class/tty/ttyS2/device", "->../../../devices/platform/serial8250/serial8250:0/serial8250:0.2"},
};

std::vector<node> joined(std::vector<std::vector<node>> parts)
{
    std::vector<node> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct listing_case {
    const char* label;
    std::vector<node> tree;
    std::vector<std::string> com_env;    // "n=device" mappings
    std::vector<std::string> expected;  // "name|device|maker|product", "|missing" added, in order
};

void PrintTo(const listing_case& c, std::ostream* os) { *os << c.label; }

class port_listing : public testing::TestWithParam<listing_case> {
protected:
    void SetUp() override
    {
        for (int n = 1; n <= 40; n++)
            unsetenv(("TARNWICKET_COM" + std::to_string(n)).c_str());
        setenv("TARNWICKET_PORTS_ROOT", root.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("TARNWICKET_PORTS_ROOT"); }

    temp_dir root;
};

TEST_P(port_listing, finds_each_port_with_what_sysfs_tells)
{
    const listing_case& c = GetParam();
    lay_out(root, c.tree);
    for (const std::string& m : c.com_env)
        setenv(("TARNWICKET_COM" + m.substr(0, m.find('='))).c_str(), m.substr(m.find('=') + 1).c_str(), 1);
    std::vector<std::string> got;
    for (const port_entry& e : list_ports())
        got.push_back(e.name + "|" + e.device + "|" + e.maker + "|" + e.product + (e.missing ? "|missing" : ""));
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    ports, port_listing,
    testing::Values(
        listing_case{"nothing_found", {}, {}, {}},
        listing_case{"usb_adapter_and_its_by_id_link",
                     ftdi_adapter,
                     {},
                     {"/dev/ttyUSB0||FTDI|FT232R USB UART",
                      "/dev/serial/by-id/" + by_id + "|/dev/ttyUSB0|FTDI|FT232R USB UART"}},
        // The adapter was unplugged and its link is still there.
        listing_case{"by_id_link_to_a_device_gone",
                     {{"dev/serial/by-id/" + by_id, "->../../ttyUSB0"}},
                     {},
                     {"/dev/serial/by-id/" + by_id + "|/dev/ttyUSB0|||missing"}},
        listing_case{"acm_device_without_a_maker", acm_board, {}, {"/dev/ttyACM0|||Pico"}},
        listing_case{"only_a_real_uart_is_a_com_port", legacy_ports, {}, {"COM1|/dev/ttyS0||"}},
        listing_case{"a_mapping_comes_first_and_replaces_the_uart",
                     joined({legacy_ports, ftdi_adapter}),
                     {"1=/dev/ttyUSB0", "4=/dev/pts/7"},
                     {"COM1|/dev/ttyUSB0||", "COM4|/dev/pts/7||", "/dev/ttyUSB0||FTDI|FT232R USB UART",
                      "/dev/serial/by-id/" + by_id + "|/dev/ttyUSB0|FTDI|FT232R USB UART"}},
        listing_case{"adapters_in_number_order_usb_before_acm",
                     joined({acm_board, {{"dev/ttyUSB10", ""}, {"dev/ttyUSB2", ""}, {"dev/ttyUSBx", ""},
                                         {"dev/ttyS9", ""}, {"dev/tty1", ""}}}),
                     {},
                     {"/dev/ttyUSB2|||", "/dev/ttyUSB10|||", "/dev/ttyACM0|||Pico"}}),
    [](const testing::TestParamInfo<listing_case>& p) { return std::string(p.param.label); });

// The connected port is known by its name or, whatever name it was opened
// by, by the device file it reached.
TEST_F(port_listing, the_open_port_is_found_by_name_or_by_device)
{
    lay_out(root, joined({ftdi_adapter, {{"dev/ttyUSB1", ""}}}));
    setenv("TARNWICKET_COM3", (root.path() + "/dev/ttyUSB0").c_str(), 1);
    const std::vector<port_entry> ports = list_ports();
    ASSERT_EQ(ports.size(), 4u);  // COM3, ttyUSB0, ttyUSB1, the by-id link
    const std::string device = root.path() + "/dev/ttyUSB0";
    std::vector<bool> open_as_com3;
    std::vector<bool> open_by_link;
    for (const port_entry& e : ports) {
        open_as_com3.push_back(is_open_port(e, "COM3", device.c_str()));
        open_by_link.push_back(is_open_port(e, ("/dev/serial/by-id/" + by_id).c_str(), ""));
    }
    EXPECT_EQ(open_as_com3, (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(open_by_link, (std::vector<bool>{false, false, false, true}));
}

}  // namespace
