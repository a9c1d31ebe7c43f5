// The serial ports of a POSIX machine, found through /dev and Linux's sysfs.
//
// Nothing here opens a port: opening a real serial line raises its modem
// lines, which a device on the other end may take as a request. Everything
// is read from directory entries, symbolic links and sysfs attributes.
#include "serial/port_list.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "serial/port_address.h"

namespace {

constexpr int listed_com_ports = 20;  // what connect takes
constexpr int usb_walk_limit = 8;     // folders between a tty and its USB device

// The folder that stands for "/", for tests; "" on a real machine.
std::string system_root()
{
    const char* root = std::getenv("TARNWICKET_PORTS_ROOT");
    return root != nullptr ? root : "";
}

bool exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string link_target(const std::string& path)
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return "";
    return std::string(buffer, static_cast<size_t>(n));
}

std::string last_component(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parent_folder(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// `target` of a link that lies in `folder`, as an absolute path with "." and
// ".." taken away (by-id links are relative: ../../ttyUSB0).
std::string resolved_link(const std::string& folder, const std::string& target)
{
    const std::string whole = target[0] == '/' ? target : folder + "/" + target;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= whole.size()) {
        size_t end = whole.find('/', start);
        if (end == std::string::npos)
            end = whole.size();
        const std::string part = whole.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string path;
    for (const std::string& p : parts)
        path += "/" + p;
    return path.empty() ? "/" : path;
}

std::vector<std::string> folder_names(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The first line of a sysfs attribute, without its line end.
std::string attribute(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return "";
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// The maker and product of the USB device behind the tty `name`: sysfs's
// device link of the tty leads to a USB interface (ttyACM) or to the port of
// a USB serial driver under one (ttyUSB); the USB device, one or two folders
// up, holds the strings its descriptor gave. A tty on no USB device (a UART,
// a pseudo-terminal) has none.
void usb_strings(const std::string& root, const std::string& name, port_entry& entry)
{
    char resolved[PATH_MAX];
    if (realpath((root + "/sys/class/tty/" + name + "/device").c_str(), resolved) == nullptr)
        return;
    char sys_top[PATH_MAX];
    if (realpath((root + "/sys").c_str(), sys_top) == nullptr)
        return;
    const std::string top = sys_top;
    std::string folder = resolved;
    for (int i = 0; i < usb_walk_limit && folder.size() > top.size() && folder.compare(0, top.size(), top) == 0;
         i++, folder = parent_folder(folder)) {
        if (!exists(folder + "/manufacturer") && !exists(folder + "/product"))
            continue;
        entry.maker = attribute(folder + "/manufacturer");
        entry.product = attribute(folder + "/product");
        return;
    }
}

// Whether ttyS<k> is a UART rather than a placeholder. The 8250 driver
// registers ttyS0..ttyS3 (or as many as it is told) whether or not a UART
// answers at the legacy addresses, and hangs those placeholders under its
// own platform device, "serial8250" (directly, or through a port device
// "serial8250:0.1" on newer kernels); a port found by firmware tables or on
// a PCI or PNP card hangs under that device instead. Asking the driver
// (TIOCGSERIAL's type) would need the port opened, which raises its modem
// lines: sysfs tells the same without touching the line.
bool is_uart(const std::string& root, int k)
{
    char resolved[PATH_MAX];
    const std::string device_link = root + "/sys/class/tty/ttyS" + std::to_string(k) + "/device";
    if (realpath(device_link.c_str(), resolved) == nullptr)
        return false;
    const std::string path = std::string(resolved) + "/";
    return path.find("/serial8250/") == std::string::npos;
}

// "ttyUSB12" -> 12; -1 for a name not made of `prefix` and a number.
long tty_number(const std::string& name, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (name.compare(0, n, prefix) != 0 || name.size() == n || name.size() > n + 6)
        return -1;
    long number = 0;
    for (size_t i = n; i < name.size(); i++) {
        if (name[i] < '0' || name[i] > '9')
            return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

void add_com_ports(const std::string& root, std::vector<port_entry>& ports)
{
    for (int n = 1; n <= listed_com_ports; n++) {
        port_entry entry;
        entry.name = "COM" + std::to_string(n);
        const std::string mapped = com_mapping(n);
        if (!mapped.empty()) {
            entry.device = mapped;
            entry.file = mapped;
        } else {
            entry.device = "/dev/ttyS" + std::to_string(n - 1);
            entry.file = root + entry.device;
            if (!exists(entry.file) || !is_uart(root, n - 1))
                continue;
        }
        ports.push_back(entry);
    }
}

void add_usb_ports(const std::string& root, std::vector<port_entry>& ports)
{
    for (const char* prefix : {"ttyUSB", "ttyACM"}) {
        std::vector<std::pair<long, std::string>> found;
        for (const std::string& name : folder_names(root + "/dev")) {
            const long number = tty_number(name, prefix);
            if (number >= 0)
                found.emplace_back(number, name);
        }
        std::sort(found.begin(), found.end());
        for (const auto& f : found) {
            port_entry entry;
            entry.name = "/dev/" + f.second;
            entry.file = root + entry.name;
            usb_strings(root, f.second, entry);
            ports.push_back(entry);
        }
    }
}

void add_by_id_links(const std::string& root, std::vector<port_entry>& ports)
{
    const std::string folder = "/dev/serial/by-id";
    for (const std::string& name : folder_names(root + folder)) {
        port_entry entry;
        entry.name = folder + "/" + name;
        const std::string target = link_target(root + entry.name);
        if (target.empty())
            continue;
        entry.device = resolved_link(folder, target);
        entry.file = root + entry.device;
        struct stat st {};
        entry.missing = stat(entry.file.c_str(), &st) != 0;
        usb_strings(root, last_component(entry.device), entry);
        ports.push_back(entry);
    }
}

}  // namespace

std::vector<port_entry> list_ports()
{
    const std::string root = system_root();
    std::vector<port_entry> ports;
    add_com_ports(root, ports);
    add_usb_ports(root, ports);
    add_by_id_links(root, ports);
    return ports;
}

bool is_open_port(const port_entry& entry, const char* name, const char* device)
{
    if (name != nullptr && entry.name == name)
        return true;
    struct stat a {};
    struct stat b {};
    return device != nullptr && device[0] != '\0' && stat(entry.file.c_str(), &a) == 0 &&
           stat(device, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
