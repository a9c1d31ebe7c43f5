#include "console/answer.h"

#include "common/interrupt.h"

bool read_answer(FILE* in, char* buf, size_t capacity)
{
    size_t n = 0;
    bool any = false;
    int c;
    while (wait_for_input(in) && (c = std::getc(in)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (n + 1 < capacity)
            buf[n++] = static_cast<char>(c);
    }
    if (capacity > 0)
        buf[n] = '\0';
    // An answer cut short by the operator's interruption is no answer.
    if (interrupt_requested()) {
        if (capacity > 0)
            buf[0] = '\0';
        return false;
    }
    return any;
}
