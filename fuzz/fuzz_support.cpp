/*
 * Hands the fuzz targets one work folder per process, made on first use and removed at normal
 * exit, and one input file inside it that every call overwrites. It also splits a format's text
 * into the words of each line, for the targets' own checks.
 */
#include "fuzz/fuzz_support.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

// Always returns 0 so the walk goes on past an entry it could not remove. With FTW_DEPTH a
// folder's contents come before the folder, so it is empty when its turn comes.
int remove_entry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}

std::string work_folder;

void remove_work_folder()
{
    // Stays empty until the first fuzz_work_folder call, so nothing is walked if no folder was
    // made.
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
        // /dev/shm wins over TMPDIR whenever it is writable and searchable.
        if (access("/dev/shm", W_OK | X_OK) == 0)
            base = "/dev/shm";
        std::string pattern = base + "/tw-fuzz-XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated buffer.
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
    // Computed once; "wb" truncates the previous input.
    static const std::string path = fuzz_work_folder() + "/input";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

std::vector<std::vector<std::string>> words_of_lines(const std::string& text)
{
    std::vector<std::vector<std::string>> lines;
    size_t start = 0;
    while (start < text.size()) {
        // A CR LF pair gives an empty line between: "a\r\nb" yields {a}, {}, {b}.
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        line = line.substr(0, line.find('\0'));
        line = line.substr(0, line.find_first_of("#/;"));
        std::vector<std::string> words;
        // "ssid, 0x1F" yields the words "ssid" and "0x1F".
        for (size_t p = line.find_first_not_of(" \t,"); p != std::string::npos;
             p = line.find_first_not_of(" \t,", p)) {
            const size_t q = line.find_first_of(" \t,", p);
            words.push_back(line.substr(p, q == std::string::npos ? std::string::npos : q - p));
            p = q;
        }
        lines.push_back(words);
    }
    return lines;
}
