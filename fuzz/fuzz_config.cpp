// Any configuration file: the compiler must finish with one of its codes,
// leave the record's texts terminated where they must be, and never run past
// a field.
#include <cstdlib>
#include <cstring>

#include "common/source_line.h"
#include "config/config.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* sink = null_output();
    station_state st;
    reset_station_config(st);
    int r = conf_process(sink, st, input_as_file(data, size).c_str());
    if (r != 0 && r != -7 && r != -8 && r != -11 && r != source_line_too_long && r != source_nul_byte &&
        r != source_wide_encoding)
        std::abort();
    if (std::memchr(st.config.call_sign, 0, sizeof st.config.call_sign) == nullptr ||
        st.config.beacon_comment[beacon_comment_size - 1] != '\0' || st.digi_path_count < 0 ||
        st.digi_path_count > digi_path_entries)
        std::abort();
    config_display(sink, st, rules_state{});
    return 0;
}
