/*
 * These tests check expand_environment's replacement of ${NAME} references and its refusals. A
 * lookup function stands in for the process environment, so the results do not depend on the
 * machine running the tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/env_expand.h"

namespace {

// Any other name gets nullptr, which the expander reports as not set. EMPTY and TWO_LINES exist to
// trigger the refusals for an empty value and for a value holding a line end.
const char* fixed_environment(const char* name)
{
    if (std::strcmp(name, "SITE") == 0)
        return "north";
    if (std::strcmp(name, "PORT_2") == 0)
        return "rfc2217://10.8.0.3:2217";
    if (std::strcmp(name, "EMPTY") == 0)
        return "";
    if (std::strcmp(name, "TWO_LINES") == 0)
        return "a\nb";
    return nullptr;
}

// A null text means the line must be refused, and problem is then compared; otherwise the expanded
// text is compared.
struct expand_case {
    const char* line;
    const char* text;     // nullptr: refused
    const char* problem;  // when refused
};

TEST(env_expand, replaces_set_names_and_refuses_the_rest)
{
    const expand_case cases[] = {
        {"connect ${PORT_2} 9600", "connect rfc2217://10.8.0.3:2217 9600", ""},
        {"configure ${SITE}.cfg ${SITE}", "configure north.cfg north", ""},
        {"map $SITE $ {SITE} $$", "map $SITE $ {SITE} $$", ""},  // only ${ opens a name
        {"${SITE}${SITE}", "northnorth", ""},
        {"connect ${NOPE}", nullptr, "environment variable NOPE is not set"},
        {"connect ${EMPTY}", nullptr, "environment variable EMPTY is empty"},
        {"connect ${TWO_LINES}", nullptr, "environment variable TWO_LINES holds a line end"},
        {"connect ${SITE", nullptr, "malformed variable reference: ${SITE"},
        {"connect ${1X}", nullptr, "malformed variable reference: ${1X}"},
        {"connect ${} x", nullptr, "malformed variable reference: ${}"},
        {"connect ${A-B}", nullptr, "malformed variable reference: ${A-"},
    };
    for (const expand_case& c : cases) {
        // Each failure is labelled with the input line it came from.
        SCOPED_TRACE(c.line);
        const env_expansion e = expand_environment(c.line, fixed_environment);
        EXPECT_EQ(e.ok, c.text != nullptr);
        if (c.text != nullptr)
            EXPECT_EQ(e.text, c.text);
        else
            EXPECT_EQ(e.problem, c.problem);
    }
}

}  // namespace
