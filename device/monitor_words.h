// What the command monitor is told and what it answers, for the dialogue
// files of the session (device/*.cpp) only: each command is written here
// and nowhere else.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "serial/port.h"

namespace monitor_words {

constexpr uint8_t interrupt_char = 0x03;

// What the monitor is told. The interrupt stops whatever it was doing
// (an echo test, a half-typed line); the newline after it gives a fresh
// command line.
constexpr char interrupt_and_version[] = "\x03\nversion\n";
constexpr char serialtest_command[] = "serialtest\n";
constexpr char download_command[] = "download\n";
constexpr char reset_command[] = "reset\n";
constexpr uint8_t interrupt_and_newline[2] = {interrupt_char, 0x0A};

// What it answers.
constexpr char product_name[] = "Tarnwicket";
constexpr char version_word[] = "Version ";
constexpr char device_prompt[] = "Tarnwi> ";
constexpr char serialtest_banner[] = "Begin serial test: end with <ctrl>-c";

inline int write_text(serial_port& port, const char* text)
{
    return port.write(text, static_cast<int>(std::strlen(text)));
}

// Whether `text` occurs among the `n` bytes received at `data` (bytes past
// them, left from an earlier exchange, never count).
inline bool reply_contains(const uint8_t* data, int n, const char* text)
{
    const uint8_t* end = data + (n > 0 ? n : 0);
    const auto* t = reinterpret_cast<const uint8_t*>(text);
    return std::search(data, end, t, t + std::strlen(text)) != end;
}

}  // namespace monitor_words
