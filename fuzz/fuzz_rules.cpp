// Any rules file: all or nothing, within the table, and displayable.
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "rules/rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* sink = null_output();
    rules_state rules;
    station_config cfg = default_config;
    int r = rules_process(sink, rules, cfg, input_as_file(data, size).c_str());
    if (r == 0 ? !rules.rules_processed : (rules.rules_processed || cfg.rule_count != 0))
        std::abort();
    if (cfg.rule_count > rule_limit || (cfg.implicit_action != implicit_pass &&
                                        cfg.implicit_action != implicit_drop))
        std::abort();
    rules_display(sink, rules, cfg);
    return 0;
}
