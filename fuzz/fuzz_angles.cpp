// The angle parser takes one token of an operator's file; any bytes at all
// must give a value within +-360 or the failure value, and nothing else. An
// angle accepted has no number right before a direction letter: such a
// number belongs to no part and would be lost.
#include <cstdlib>
#include <cstring>
#include <string>

#include "angles/angles.h"
#include "console/file_messages.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
    const angle_read read = dmctodeg(text.c_str());
    print_angle_diagnostic(null_output(), read.diagnostic);
    const double v = read.degrees;
    if ((v == angle_error) != (read.diagnostic.fault != angle_fault::none))
        std::abort();
    if (v != angle_error && !(v >= -360.0 && v <= 360.0))
        std::abort();
    if (v != angle_error) {
        const char* p = text.c_str();
        char before = '\0';  // the last character that is not a blank
        for (; *p != '\0'; p++) {
            if (std::strchr("NnEeSsWw", *p) != nullptr && before != '\0' && std::strchr("0123456789.+-", before) != nullptr)
                std::abort();
            if (*p != ' ' && *p != '\t')
                before = *p;
        }
    }
    return 0;
}
