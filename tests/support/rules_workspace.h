// A workspace for the rules tests: a fresh rules state per case, a rules
// file written to a temporary folder, and the compile's whole output as the
// rules command words it.
#pragma once

#include <string>

#include "rules/rules.h"
#include "tests/support/process.h"

struct compiled {
    int code = 0;
    std::string out;
    rules_diagnostic diagnostic;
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

// The 28 bytes as "41 42 00 ..." so that a mismatch shows where.
std::string hex(const filter_rule& r);

// "\a\aError: file[line]: text:\nline\n"
std::string line_diagnostic(const std::string& file, int line, const std::string& text,
                            const std::string& rule_line);
