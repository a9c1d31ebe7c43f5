#include "tests/support/rules_workspace.h"

#include <cstdio>

rules_workspace::rules_workspace() : path_(dir_.file("test.rules")) {}

compiled rules_workspace::compile(const std::string& text)
{
    dir_.write("test.rules", text);
    compiled c;
    c.out = capture([&](FILE* f) { c.code = rules_process(f, rules, path_.c_str()); });
    return c;
}

std::string rules_workspace::display() const
{
    return capture([&](FILE* f) { rules_display(f, rules); });
}

std::string read_back(FILE* f)
{
    std::string s;
    std::rewind(f);
    int ch;
    while ((ch = std::getc(f)) != EOF)
        s += static_cast<char>(ch);
    return s;
}

std::string hex(const filter_rule& r)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < filter_rule_size; i++) {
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
