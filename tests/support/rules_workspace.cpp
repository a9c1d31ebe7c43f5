/*
 * Lets rules tests compile rules text from a real file. It captures, as text, exactly what the
 * console printing functions write for a compile's result and for the current rules state.
 */
#include "tests/support/rules_workspace.h"

#include <cstdio>

#include "console/file_displays.h"
#include "console/file_messages.h"
#include "tests/support/captured.h"

rules_workspace::rules_workspace() : path_(dir_.file("test.rules")) {}

compiled rules_workspace::compile(const std::string& text)
{
    // Each compile overwrites the same file, so path() names the latest text.
    dir_.write("test.rules", text);
    const rules_result result = rules_process(rules, path_.c_str());
    captured out;
    print_rules_result(out.file(), path_.c_str(), result, rules);
    return compiled{result.code, out.text(), result.diagnostic};
}

std::string rules_workspace::display() const
{
    captured out;
    rules_display(out.file(), rules);
    return out.text();
}

std::string hex(const filter_rule& r)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < filter_rule_size; i++) {
        // Two uppercase hex digits are written per byte, with a space before each byte but the
        // first. b holds up to three characters plus the terminator.
        std::snprintf(b, sizeof b, i == 0 ? "%02X" : " %02X", r.bytes[i]);
        s += b;
    }
    return s;
}

std::string line_diagnostic(const std::string& file, int line, const std::string& text,
                            const std::string& rule_line)
{
    return "\a\aError: " + file + "[" + std::to_string(line) + "]: " + text + ":\n" + rule_line + "\n";
}
