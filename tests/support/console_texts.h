// What the console prints, and what it sends the command monitor, in the
// dialogues that tests in several folders check: written out literally, so
// that a wrong wording in the utility fails every test that meets it and a
// deliberate change of wording is made here once.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

inline const std::string prompt = "Command> ";

// `text` as a batch run writes it to a file or a pipe: without its bells.
inline std::string without_bells(std::string text)
{
    std::string kept;
    for (char c : text)
        if (c != '\a')
            kept += c;
    return kept;
}

// The one line of an interruption, wherever it stopped something.
inline const std::string interrupted_line = "\a\aError: interrupted by the operator\n";

inline const std::string not_connected = "\a\aError: not Connected!\n";
// A read on COM1 that failed as a vanished device fails it (EIO).
inline const std::string read_lost =
    "\a\aError: could not read on COM port COM1: " + std::string(std::strerror(EIO)) + "\n";

// The version line connect shows: the emulator's, and the scripted
// monitor's by default.
inline const std::string version_line = "Tarnwicket digipeater firmware Version 2.2b\n";

// The line a connect that heard no Tarnwicket adds.
inline const std::string rate_hint = "\tThe Tarnwicket may be at another rate: connect COM1 auto finds it\n";

// The lines of a connection made at `rate`, the version line last.
std::string connected(int rate);
// The two lines of a move to `rate` with baud (no version is read).
std::string rate_changed(int rate);
// What disconnect and the program's end say of a device moved off the rate
// it was found at.
std::string still_at(int rate, int found, const std::string& port = "COM1");

// What connect sends the monitor: the interrupt, then the version request.
inline const std::string handshake = "\x03\nversion\n";
// What the echo test sends in `iterations` rounds: '@' to '~' each.
std::string test_chars(int iterations = 1);

inline const std::string download_succeeded =
    "Downloading Configuration succeeded\nDownloading Rules succeeded\n";
// What download asks when nothing was compiled before it.
inline const std::string config_prompt =
    "\a\aWarning: Configuration file has not yet been processed!\n"
    "Do you want to use the Default Configuration? (yes|no) [no]: ";
inline const std::string rules_prompt =
    "\n\a\aWarning: Rules file has not yet been processed!\n"
    "Do you  want to use the Implicit Rule only without specific rules?\n"
    "(yes|no) [no]: ";
// A whole download: both parts went, and the port is closed after it.
inline const std::string download_ok = download_succeeded + "Disconnected\n";

// A whole run of the utility: the start-up text, then after each prompt the
// output of one command, and the prompt at which the input ended.
std::string expected_session(const std::vector<std::string>& outputs);
