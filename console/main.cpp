#include <cstdio>

#include "console/interpreter.h"

int main()
{
    // Prompts, progress dots and the rewriting progress line must appear at
    // once, and nothing may be lost if the program ends abnormally.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    static program prog;  // large (port buffer, rule table): keep it off the stack
    return run_console(prog);
}
