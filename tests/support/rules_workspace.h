// A workspace for the rules tests: a fresh rules state per case, a rules
// file written to a temporary folder, and the compiler's whole output
// captured.
#pragma once

#include <string>

#include "rules/rules.h"
#include "tests/support/process.h"

struct compiled {
    int code = 0;
    std::string out;
};

class rules_workspace {
public:
    rules_workspace();
    // Writes `text` to a file and compiles it; path() is its name.
    compiled compile(const std::string& text);
    // What rules_display prints now.
    std::string display() const;
    const std::string& path() const { return path_; }

    rules_state rules;

private:
    temp_dir dir_;
    std::string path_;
};

// Runs `print` with a temporary FILE* and returns what it wrote.
template <typename F>
std::string capture(F print);
std::string read_back(FILE* f);

// The 28 bytes as "41 42 00 ..." so that a mismatch shows where.
std::string hex(const filter_rule& r);

// "\a\aError: file[line]: text:\nline\n"
std::string line_diagnostic(const std::string& file, int line, const std::string& text,
                            const std::string& rule_line);

template <typename F>
std::string capture(F print)
{
    FILE* f = std::tmpfile();
    print(f);
    std::string s = read_back(f);
    std::fclose(f);
    return s;
}
