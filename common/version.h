// The utility's version text, shown by the banner and the configuration
// display.
#pragma once

constexpr const char* version_string = "Version 2.2b";
