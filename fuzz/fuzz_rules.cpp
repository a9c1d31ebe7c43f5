// Any rules file: all or nothing, within the table, and displayable. In a
// file it accepts, every call-sign SSID is one whole number.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "console/file_displays.h"
#include "console/file_messages.h"
#include "rules/rules.h"

namespace {

// Lines "pass src AB-5" and the like, words written in full: the text after
// the '-' of a pattern without '*' is empty or a decimal number.
void check_ssids(const std::string& text)
{
    for (std::vector<std::string> words : words_of_lines(text)) {
        words.resize(3);
        if ((words[0] != "pass" && words[0] != "drop") || (words[1] != "src" && words[1] != "dst"))
            continue;
        const std::string& pattern = words[2];
        const size_t dash = pattern.find('-');
        if (pattern.find('*') != std::string::npos || dash == std::string::npos || dash + 1 == pattern.size())
            continue;
        const size_t digits = pattern[dash + 1] == '+' || pattern[dash + 1] == '-' ? dash + 2 : dash + 1;
        if (digits >= pattern.size() || pattern.find_first_not_of("0123456789", digits) != std::string::npos)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* sink = null_output();
    rules_state rules;
    const std::string& path = input_as_file(data, size);
    const rules_result result = rules_process(rules, path.c_str());
    print_rules_result(sink, path.c_str(), result, rules);
    const int r = result.code;
    if ((r == 0) != (result.diagnostic.fault == rules_fault::none))
        std::abort();
    if (r == 0 ? !rules.rules_processed : (rules.rules_processed || rules.rule_count != 0))
        std::abort();
    if (rules.rule_count > rule_limit ||
        (rules.implicit_action != implicit_pass && rules.implicit_action != implicit_drop))
        std::abort();
    if (r == 0)
        check_ssids(std::string(reinterpret_cast<const char*>(data), size));
    rules_display(sink, rules);
    return 0;
}
