// Small helpers of the tests: a FILE* whose contents the test reads back
// (what a wording function printed), and the milliseconds since a moment of
// the steady clock.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

inline double ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A FILE* whose contents the test reads back.
class captured {
public:
    captured() : file_(open_memstream(&data_, &size_)) {}
    ~captured()
    {
        std::fclose(file_);
        std::free(data_);
    }
    captured(const captured&) = delete;
    captured& operator=(const captured&) = delete;
    FILE* file() const { return file_; }
    std::string text()
    {
        std::fflush(file_);
        return std::string(data_, size_);
    }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    FILE* file_;
};
