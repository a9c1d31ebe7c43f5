#include "tests/support/wine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

std::string wine_prefix()
{
    std::string prefix = env_or_empty("TW_WINEPREFIX");
    if (prefix.empty() || !exists(prefix + "/system.reg"))
        throw std::runtime_error("TW_WINEPREFIX does not name a prepared Wine prefix ('" + prefix +
                                 "'): run scripts/wine-lane.sh");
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

void wine_link_com(int n, const std::string& device)
{
    std::string link = wine_prefix() + "/dosdevices/com" + std::to_string(n);
    std::string temp = link + ".new" + std::to_string(getpid());
    unlink(temp.c_str());
    if (symlink(device.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link.c_str()) != 0) {
        unlink(temp.c_str());
        throw std::runtime_error("cannot link " + link + " to " + device);
    }
}
