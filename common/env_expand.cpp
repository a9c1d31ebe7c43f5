/*
 * Replaces each ${NAME} in one line by scanning from every "${" to its closing brace and asking
 * the lookup (getenv unless one is given) for the value. The text between references is copied as
 * it stands. The first bad reference, unset or empty variable, or value holding CR or LF returns a
 * result with only the problem set, so no partly expanded line is ever handed back.
 */
#include "common/env_expand.h"

#include <cstdlib>

namespace {

bool name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }

const char* process_environment(const char* name) { return std::getenv(name); }

env_expansion refused(std::string problem)
{
    env_expansion e;
    e.problem = std::move(problem);
    return e;
}

}  // namespace

env_expansion expand_environment(const std::string& line, env_lookup lookup)
{
    if (lookup == nullptr)
        lookup = process_environment;
    env_expansion result;
    size_t at = 0;
    for (size_t open; (open = line.find("${", at)) != std::string::npos;) {
        result.text.append(line, at, open - at);
        size_t end = open + 2;
        while (end < line.size() && name_char(line[end]))
            end++;
        // Each case is refused here: "${}" has no name, "${1A}" starts with a digit, "${A" never
        // closes, and "${A-}" stops at '-' instead of '}'.
        if (end == open + 2 || !name_start(line[open + 2]) || end == line.size() || line[end] != '}')
            return refused("malformed variable reference: " + line.substr(open, end + 1 - open));
        const std::string name = line.substr(open + 2, end - open - 2);
        const char* value = lookup(name.c_str());
        if (value == nullptr)
            return refused("environment variable " + name + " is not set");
        if (*value == '\0')
            return refused("environment variable " + name + " is empty");
        const std::string text = value;
        if (text.find_first_of("\r\n") != std::string::npos)
            return refused("environment variable " + name + " holds a line end");
        result.text += text;
        // The next search starts just past the '}'; a lone '$' never matches "${", so it is copied
        // unchanged by the appends.
        at = end + 1;
    }
    result.text.append(line, at, std::string::npos);
    result.ok = true;
    return result;
}
