// Any configuration file: the compiler must finish with one of its codes,
// leave the record's texts terminated where they must be, and never run past
// a field. A file it accepts has every number argument as one whole number
// and no word after it but a comment.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/source_line.h"
#include "config/config.h"
#include "console/file_displays.h"
#include "console/file_messages.h"
#include "fuzz/fuzz_support.h"

namespace {

bool all_of(const std::string& s, size_t from, const char* set)
{
    return from < s.size() && s.find_first_not_of(set, from) == std::string::npos;
}

// A number as the format writes it: decimal, or with `prefixed` also 0x..
// hexadecimal and 0.. octal.
bool whole_number(const std::string& w, bool prefixed)
{
    const size_t d = (!w.empty() && (w[0] == '+' || w[0] == '-')) ? 1 : 0;
    if (!prefixed)
        return all_of(w, d, "0123456789");
    if (w.compare(d, 2, "0x") == 0 || w.compare(d, 2, "0X") == 0)
        return all_of(w, d + 2, "0123456789abcdefABCDEF");
    if (w.compare(d, 1, "0") == 0)
        return all_of(w, d, "01234567");
    return all_of(w, d, "0123456789");
}

// Every line of an accepted file that names a number keyword in full: the
// keyword and one whole number before any comment, nothing else.
void check_numbers(const std::string& text)
{
    for (const std::vector<std::string>& words : words_of_lines(text)) {
        if (words.empty())
            continue;
        std::string keyword;
        for (char ch : words[0])
            keyword += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
        const bool prefixed = keyword == "ssid" || keyword == "beacon";
        const bool decimal = keyword == "dupewin" || keyword == "ratelimcall" || keyword == "host" ||
                             keyword == "tnc" || keyword == "dstar";
        if ((prefixed || decimal) && (words.size() != 2 || !whole_number(words[1], prefixed)))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* sink = null_output();
    station_state st;
    reset_station_config(st);
    const std::string& path = input_as_file(data, size);
    const conf_result result = conf_process(st, path.c_str());
    print_conf_result(sink, path.c_str(), result);
    const int r = result.code;
    if ((r == 0) != (result.diagnostic.fault == conf_fault::none))
        std::abort();
    if (r != 0 && r != -7 && r != -8 && r != -11 && r != source_line_too_long && r != source_nul_byte &&
        r != source_wide_encoding)
        std::abort();
    if (std::memchr(st.config.call_sign, 0, sizeof st.config.call_sign) == nullptr ||
        st.config.beacon_comment[beacon_comment_size - 1] != '\0' || st.digi_path_count < 0 ||
        st.digi_path_count > digi_path_entries)
        std::abort();
    if (r == 0)
        check_numbers(std::string(reinterpret_cast<const char*>(data), size));
    config_display(sink, st, rules_state{});
    return 0;
}
