// ${NAME} in a batch line: the same script runs at every site of a fleet,
// each run naming its own port and files through the environment.
#pragma once

#include <string>

// Where a variable's value comes from: the process environment by default;
// nullptr for a name that is not set.
using env_lookup = const char* (*)(const char* name);

struct env_expansion {
    bool ok = false;
    std::string text;     // the line with every ${NAME} replaced, when ok
    std::string problem;  // otherwise why not, naming the variable
};

// Replaces every ${NAME} of `line` (NAME: a letter or '_', then letters,
// digits or '_') by the variable's value. Refused, so that nothing half
// meant is run: a name that is not set or is empty, a value holding a line
// end, and a "${" that does not open such a name. A '$' not followed by
// '{' is kept as it is; there is no escape.
env_expansion expand_environment(const std::string& line, env_lookup lookup = nullptr);
