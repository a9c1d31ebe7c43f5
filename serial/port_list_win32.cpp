// The COM ports of a Windows machine: the names the system has a device for.
//
// QueryDosDeviceA answers from the system's name table without opening the
// port, so a port in use by another program is listed too.
#include "serial/port_list.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>
#include <string>

#include "common/text.h"

namespace {

constexpr int highest_com_port = 256;

}  // namespace

std::vector<port_entry> list_ports()
{
    std::vector<port_entry> ports;
    char target[1024];
    for (int n = 1; n <= highest_com_port; n++) {
        const std::string name = "COM" + std::to_string(n);
        if (QueryDosDeviceA(name.c_str(), target, sizeof target) == 0)
            continue;
        port_entry entry;
        entry.name = name;
        ports.push_back(entry);
    }
    return ports;
}

bool is_open_port(const port_entry& entry, const char* name, const char* /*device*/)
{
    return name != nullptr && entry.name.size() == std::strlen(name) &&
           equal_ignore_case(entry.name.c_str(), name, entry.name.size());
}
