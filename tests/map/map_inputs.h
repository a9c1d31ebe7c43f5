// The inputs both map test files draw from: a station at a position, and
// rules compiled from text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "config/station_config.h"
#include "rules/rules.h"
#include "tests/support/process.h"

inline station_state station_at(double lat, double lon)
{
    station_state st;
    reset_station_config(st);
    st.config.base_lat = static_cast<float>(lat);
    st.config.base_lon = static_cast<float>(lon);
    st.config_processed = true;
    return st;
}

// Compiles `text` as a rules file; the test fails when it does not compile.
inline rules_state compiled_rules(const std::string& text)
{
    temp_dir dir;
    rules_state rules;
    EXPECT_EQ(rules_process(rules, dir.write("map.rules", text).c_str()).code, 0) << text;
    return rules;
}
