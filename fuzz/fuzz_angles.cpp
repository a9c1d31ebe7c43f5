// The angle parser takes one token of an operator's file; any bytes at all
// must give a value within +-360 or the failure value, and nothing else.
#include <cstdlib>
#include <string>

#include "angles/angles.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
    double v = dmctodeg(null_output(), text.c_str());
    if (v != angle_error && !(v >= -360.0 && v <= 360.0))
        std::abort();
    return 0;
}
