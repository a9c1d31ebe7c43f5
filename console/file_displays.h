// The dconfigure and drules displays: the compiled records as the operator
// reads them.
#pragma once

#include <cstdio>
#include <string>

#include "config/config.h"
#include "rules/rules.h"

// Prints the configuration as the device would get it: st with the rule
// count and implicit action of `rules`.
void config_display(FILE* out, const station_state& st, const rules_state& rules);

// Prints the implicit action and the first rule_count rules.
void rules_display(FILE* out, const rules_state& rules);

// One rule as the rules display shows it, without the blanks that pad its
// end.
std::string rule_display_text(const filter_rule& r);
