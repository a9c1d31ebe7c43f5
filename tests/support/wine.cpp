#include "tests/support/wine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "tests/support/process.h"

namespace {

std::string env_or_empty(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The Wine lane runs several tests at once, each in a prefix of its own:
// every test links COM ports in its prefix's dosdevices, and COM1 of one
// test must not lead to another test's emulator. CTest hands each test one
// prefix of the "wine" resource (scripts/wine-prefixes.json) by its id.
std::string wine_prefix()
{
    const std::string folder = env_or_empty("TW_WINE_PREFIXES");
    std::string id = env_or_empty("CTEST_RESOURCE_GROUP_0_WINE");  // "id:NAME,slots:1"
    if (id.rfind("id:", 0) == 0)
        id = id.substr(3, id.find(',') - 3);
    else
        id = "p0";  // a single test run by hand gets the first prefix
    const std::string prefix = folder + "/" + id;
    if (folder.empty() || !exists(prefix + "/system.reg"))
        throw std::runtime_error("TW_WINE_PREFIXES does not hold a prepared Wine prefix '" + prefix +
                                 "': run scripts/wine-lane.sh");
    return prefix;
}

std::string wine_loader()
{
    std::string loader = env_or_empty("TW_WINE");
    if (!loader.empty())
        return loader;
    // Debian's /usr/bin/wine insists on a 32-bit loader; the 64-bit one is
    // all a 64-bit program needs.
    for (const char* candidate : {"/usr/lib/wine/wine64", "/usr/bin/wine64", "/usr/bin/wine"})
        if (exists(candidate))
            return candidate;
    throw std::runtime_error("no Wine loader found: install wine64 or set TW_WINE");
}

}  // namespace

bool wine_lane()
{
    return !env_or_empty("TW_WINE_EXE").empty();
}

std::vector<std::string> wine_command(const std::string& program)
{
    if (!exists(program))
        throw std::runtime_error("no Windows program " + program);
    return {wine_loader(), program};
}

std::vector<std::string> tarnwicket_command()
{
    if (!wine_lane())
        return {tarnwicket_binary()};
    return wine_command(env_or_empty("TW_WINE_EXE"));
}

std::vector<std::string> tarnwicket_env()
{
    if (!wine_lane())
        return {};
    return {"WINEPREFIX=" + wine_prefix(), "WINEDEBUG=-all"};
}

std::string no_such_port_text()
{
    return wine_lane() ? "File not found." : "No such file or directory";
}

std::string cannot_open_text(const std::string& com, const std::string& device)
{
    if (wine_lane())
        return "\a\aError: cannot open COM port " + com + ": " + no_such_port_text() + "\n";
    return "\a\aError: cannot open COM port " + com + " (" + device + "): " + no_such_port_text() + "\n";
}

namespace {

// The links this process made: COM number to device.
std::map<int, std::string>& com_links()
{
    static std::map<int, std::string> links;
    return links;
}

std::string com_link_path(int n)
{
    return wine_prefix() + "/dosdevices/com" + std::to_string(n);
}

}  // namespace

void wine_link_com(int n, const std::string& device)
{
    std::string link = com_link_path(n);
    std::string temp = link + ".new" + std::to_string(getpid());
    unlink(temp.c_str());
    if (symlink(device.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link.c_str()) != 0) {
        unlink(temp.c_str());
        throw std::runtime_error("cannot link " + link + " to " + device);
    }
    com_links()[n] = device;
}

void wine_unlink_com_to(const std::string& device)
{
    for (auto it = com_links().begin(); it != com_links().end();) {
        if (it->second != device) {
            ++it;
            continue;
        }
        // Only while it still leads there: another test may have taken the
        // number since.
        std::string link = com_link_path(it->first);
        char target[4096];
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string(target, static_cast<size_t>(n)) == device)
            unlink(link.c_str());
        it = com_links().erase(it);
    }
}
