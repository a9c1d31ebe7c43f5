#include "fuzz/fuzz_support.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}

std::string work_folder;

void remove_work_folder()
{
    if (!work_folder.empty())
        nftw(work_folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

FILE* null_output()
{
    static FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

const std::string& fuzz_work_folder()
{
    if (work_folder.empty()) {
        // Memory-backed where the system has it: the compiler targets write
        // their input there once per run, three times faster than on disk.
        const char* tmpdir = std::getenv("TMPDIR");
        std::string base = tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
        if (access("/dev/shm", W_OK | X_OK) == 0)
            base = "/dev/shm";
        std::string pattern = base + "/tw-fuzz-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) {
            std::perror("fuzz: cannot make a work folder");
            std::abort();
        }
        work_folder = buf.data();
        std::atexit(remove_work_folder);
    }
    return work_folder;
}

const std::string& input_as_file(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz_work_folder() + "/input";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}
