/*
 * Builds the exact text the utility prints and the exact bytes the loader receives during a
 * firmware update, from the shared strings in the header. Callers join the pieces: until_upload,
 * then progress lines and resend messages, then one of the endings. progress writes its time
 * fields already as "#s", so a real run's output matches only after normalise_times masks its
 * times the same way. resend_image, split_lines and sent feed the nine-resend case, whose expected
 * output and received bytes both come from that one image.
 */
#include "tests/support/firmware_dialogue.h"

#include <cstdio>
#include <regex>
#include <sstream>

#include "tests/support/hex_image.h"

namespace firmware_dialogue {

std::string until_upload() { return prompt + confirm + warning + loader_connected + "\n\n"; }

std::string ending(bool success) { return "Disconnected\n" + (success ? succeeded : failed) + prompt; }

std::string ending_in_loader() { return "Disconnected\n" + stays_in_loader + failed + prompt; }

std::string ending_never_answered() { return "Disconnected\n" + never_answered + failed + prompt; }

std::string normalise_times(const std::string& out)
{
    // The pattern needs the leading carriage return, then optional spaces and an optional minus
    // sign on the first number. For example "\r  -3s TTC 120s " becomes "\r#s TTC #s ", and the
    // percentage and bar after it are left untouched.
    static const std::regex times("\r *-?[0-9]+s TTC +[0-9]+s ");
    return std::regex_replace(out, times, "\r#s TTC #s ");
}

std::string progress(unsigned acknowledged, unsigned total)
{
    char text[32];
    // Example: 3 of 7 gives 100*3/7 = 42.857..., printed as "42.9%". %4.1f pads values under 10 to
    // four characters. total must be nonzero.
    std::snprintf(text, sizeof text, "\r#s TTC #s %4.1f%% ", 100.0 * acknowledged / total);
    // The bar is 59 characters when complete, and integer division sets its length: 3 of 7 gives
    // 177/7 = 25 '=' signs.
    return text + std::string(59 * acknowledged / total, '=');
}

std::string resend_image()
{
    std::string hex = hex_record(4, 0, {0x08, 0x00}) + "\n; not a record\n";
    for (unsigned i = 0; i < 5; i++)
        hex += hex_record(0, 0x40 + 16 * i, std::vector<uint8_t>(16, static_cast<uint8_t>(i + 1))) + "\n";
    return hex + hex_record(1, 0, {}) + "\n";
}

std::string resend_message(const std::string& what, unsigned line)
{
    return "\n\a\aError: Firmware updating error: " + what + " on Line " + std::to_string(line) +
           ", resending.\n";
}

std::string nine_resends_output()
{
    return until_upload() + progress(1, 7) + resend_message("timed out", 3) + progress(2, 7) +
           resend_message("didn't get start character", 4) + resend_message("didn't get start character", 4) +
           progress(3, 7) + resend_message("bad record checksum", 5) + progress(4, 7) +
           resend_message("validation", 6) + resend_message("validation", 6) + progress(5, 7) +
           resend_message("unknown (0x9c)", 7) + resend_message("unknown (0x9c)", 7) +
           resend_message("unknown (0x9c)", 7) + progress(6, 7) + progress(7, 7) + "\n" + ending(true);
}

std::string nine_resends_received()
{
    const std::vector<std::string> l = split_lines(resend_image());  // l[i] is line i + 1
    return monitor_bytes + greeting_bytes + sent(l[0]) + sent(l[2], 2) + sent(l[3], 3) + sent(l[4], 2) +
           sent(l[5], 3) + sent(l[6], 4) + sent(l[7]);
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // getline drops the '\n', and a trailing '\r' is removed as well, for CRLF text. A last line
    // without a newline is still returned, and an empty text gives no lines.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string sent(const std::string& line, int times)
{
    std::string s;
    // A count of zero or less yields an empty string.
    for (int i = 0; i < times; i++)
        s += line + "\r";
    return s;
}

}  // namespace firmware_dialogue
