// Any firmware file: verification must end with records or one of its
// faults, and a file it accepts must hold only well-formed records, in an
// order the loader takes, kept in the image exactly as the file has them,
// since those are what the loader is sent. No two of its data records fill
// the same address.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "console/file_messages.h"
#include "firmware/hex_image.h"
#include "fuzz/fuzz_support.h"

namespace {

bool hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A record line the loader may be sent: ':' and an even run of hex digits
// whose bytes add up to zero.
bool well_formed(const std::string& line)
{
    if (line.size() < 11 || line[0] != ':' || (line.size() - 1) % 2 != 0)
        return false;
    unsigned sum = 0;
    for (size_t i = 1; i < line.size(); i += 2) {
        if (!hex_digit(line[i]) || !hex_digit(line[i + 1]))
            return false;
        sum += static_cast<unsigned>(std::stoul(line.substr(i, 2), nullptr, 16));
    }
    return sum % 256 == 0;
}

// The data bytes a record of this type carries, or -1 for any number.
int data_bytes_of_type(unsigned type)
{
    static const int bytes[] = {-1, 0, 2, 4, 2, 4};
    return type < 6 ? bytes[type] : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = input_as_file(data, size);
    hex_image image;
    const hex_diagnostic d = read_hex_image(path.c_str(), image);
    print_hex_diagnostic(null_output(), path.c_str(), d);
    if (d.result != hex_result::ok) {
        if (!image.records.empty())
            std::abort();
        return 0;
    }
    const int r = static_cast<int>(image.records.size());
    // Accepted: every line that starts with ':' must be a sound record.
    std::string text(reinterpret_cast<const char*>(data), size);
    // A UTF-8 byte order mark at the start is no part of the first line.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    size_t start = 0;
    int records = 0;
    uint64_t base = 0;
    std::vector<std::pair<uint64_t, uint64_t>> filled;  // [start, end) of each data record
    while (start < text.size()) {
        // LF, CR LF and a lone CR each end a line.
        size_t end = text.find_first_of("\r\n", start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end != std::string::npos && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            end++;
        if (!line.empty() && line[0] == ':') {
            records++;
            if (!well_formed(line))
                std::abort();
            const size_t n = static_cast<size_t>(records);
            if (n > image.records.size() || image.records[n - 1].text != line)
                std::abort();
            const unsigned type = static_cast<unsigned>(std::stoul(line.substr(7, 2), nullptr, 16));
            const unsigned length = static_cast<unsigned>(std::stoul(line.substr(1, 2), nullptr, 16));
            const int needed = data_bytes_of_type(type);
            if (type > 5 || (needed >= 0 && length != static_cast<unsigned>(needed)))
                std::abort();
            // The end of file record, and only it, comes last.
            if ((type == 1) != (n == image.records.size()))
                std::abort();
            const uint64_t value = length == 2 ? std::stoul(line.substr(9, 4), nullptr, 16) : 0;
            if (type == 2)
                base = value * 16;
            else if (type == 4)
                base = value * 65536;
            else if (type == 0 && length > 0) {
                const uint64_t at = base + std::stoul(line.substr(3, 4), nullptr, 16);
                filled.emplace_back(at, at + length);
            }
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (records != r || image.records.size() != static_cast<size_t>(r))
        std::abort();
    std::sort(filled.begin(), filled.end());
    for (size_t i = 1; i < filled.size(); i++)
        if (filled[i].first < filled[i - 1].second)
            std::abort();
    return 0;
}
