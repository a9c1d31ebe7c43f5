// The serial ports this machine has, for the operator to choose from: what
// the ports command lists.
#pragma once

#include <string>
#include <vector>

struct port_entry {
    std::string name;    // what connect takes: "COM3", "/dev/ttyUSB0", a /dev/serial/by-id/ link
    std::string device;  // the device a COM name or link stands for; "" when `name` is the device
    std::string maker;   // the USB device's manufacturer and product, where the system knows them
    std::string product;
    std::string file;    // where the device lies on this machine (under the test root, where set)
    // A by-id link whose device is gone (the adapter was unplugged and udev
    // has not yet taken the link away): listed, but nothing to connect to.
    bool missing = false;
};

// On POSIX systems, in this order: COM1..COM20 where TARNWICKET_COM<n> is set
// or /dev/ttyS<n-1> is a UART, then /dev/ttyUSB* and /dev/ttyACM* in number
// order, then the links of /dev/serial/by-id/ by name. On Windows, the COM
// ports the system knows (COM1..COM256).
//
// For tests, the environment variable TARNWICKET_PORTS_ROOT names a folder
// that stands for "/": its dev/ and sys/ are searched instead of the
// system's, and names are shown as they would be on the machine.
std::vector<port_entry> list_ports();

// Whether `entry` is the port open as `name` on `device` (serial_port::name,
// os_port::device): the same name, or on POSIX systems the same device file
// reached by another name (a COM mapping, a by-id link).
bool is_open_port(const port_entry& entry, const char* name, const char* device);
