#include "fuzz/fuzz_support.h"

#include <unistd.h>

FILE* null_output()
{
    static FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

const std::string& input_as_file(const uint8_t* data, size_t size)
{
    static const std::string path = "/dev/shm/tw-fuzz-input-" + std::to_string(getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}
