// Any rules file: all or nothing, within the table, and displayable.
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "rules/rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* sink = null_output();
    rules_state rules;
    int r = rules_process(sink, rules, input_as_file(data, size).c_str());
    if (r == 0 ? !rules.rules_processed : (rules.rules_processed || rules.rule_count != 0))
        std::abort();
    if (rules.rule_count > rule_limit ||
        (rules.implicit_action != implicit_pass && rules.implicit_action != implicit_drop))
        std::abort();
    rules_display(sink, rules);
    return 0;
}
