#include "tests/support/firmware_dialogue.h"

#include <cstdio>
#include <regex>
#include <sstream>

namespace firmware_dialogue {

std::string until_upload() { return prompt + confirm + warning + connected + "\n\n"; }

std::string ending(bool success) { return "Disconnected\n" + (success ? succeeded : failed) + prompt; }

std::string ending_in_loader() { return "Disconnected\n" + stays_in_loader + failed + prompt; }

std::string ending_never_answered() { return "Disconnected\n" + never_answered + failed + prompt; }

std::string normalise_times(const std::string& out)
{
    static const std::regex times("\r *-?[0-9]+s TTC +[0-9]+s ");
    return std::regex_replace(out, times, "\r#s TTC #s ");
}

std::string progress(unsigned acknowledged, unsigned total)
{
    char text[32];
    std::snprintf(text, sizeof text, "\r#s TTC #s %4.1f%% ", 100.0 * acknowledged / total);
    return text + std::string(59 * acknowledged / total, '=');
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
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
    for (int i = 0; i < times; i++)
        s += line + "\r";
    return s;
}

}  // namespace firmware_dialogue
