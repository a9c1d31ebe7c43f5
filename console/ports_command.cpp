// ports: one line per serial port found, in the form connect takes it, with
// what it stands for and the USB maker and product where the system knows
// them; the port this console is connected on is marked.
//
//   COM1 = /dev/pts/3 (connected)
//   /dev/ttyUSB0: FTDI FT232R USB UART
//   /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 -> /dev/ttyUSB0: FTDI FT232R USB UART
//   /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9XYZ-if00-port0 -> /dev/ttyUSB1 (missing)
#include "console/ports_command.h"

#include <cstdio>
#include <string>

#include "common/shown_text.h"
#include "console/program.h"
#include "serial/port.h"
#include "serial/port_list.h"

namespace {

// Names and strings come from the system and from a USB device's own
// descriptor: shown escaped, so that none can drive the terminal.
std::string port_line(const port_entry& entry)
{
    std::string line = shown_text(entry.name.c_str());
    if (!entry.device.empty())
        line += (is_device_path(entry.name.c_str()) ? " -> " : " = ") + shown_text(entry.device.c_str());
    if (entry.missing)
        line += " (missing)";
    std::string usb = entry.maker;
    if (!entry.product.empty())
        usb += (usb.empty() ? "" : " ") + entry.product;
    if (!usb.empty())
        line += ": " + shown_text(usb.c_str());
    return line;
}

}  // namespace

command_outcome ports_command(program& prog, command_line&)
{
    FILE* out = prog.out;
    // The session knows the port in use: the name it was connected by, and
    // the device file behind it where the port has one.
    const device_session& device = prog.device;
    const std::vector<port_entry> ports = list_ports();
    if (ports.empty()) {
        std::fprintf(out, "No serial ports found\n");
        return {};
    }
    for (const port_entry& entry : ports) {
        const bool in_use = device.connected() && is_open_port(entry, device.name(), device.device());
        std::fprintf(out, "%s%s\n", port_line(entry).c_str(), in_use ? " (connected)" : "");
    }
    return {};
}
