#include "console/answer.h"

#include "common/interrupt.h"
#include "common/text.h"
#include "console/line_editor.h"

const char long_answer_text[] = "\a\aError: answer longer than 255 characters\n";

bool read_answer(FILE* in, FILE* out, char* buf, size_t capacity)
{
    char line[answer_length_limit + 1];
    const console_read got = edits_lines_of(in) ? edit_line("", line, sizeof line, false)
                                             : read_line(in, line, sizeof line, wait_for_input);
    // An answer cut short by the operator's interruption is no answer.
    if (got == console_read::end || interrupt_requested()) {
        copy_bounded(buf, capacity, "");
        return false;
    }
    if (got == console_read::too_long)
        std::fputs(long_answer_text, out);
    copy_bounded(buf, capacity, line);
    return true;
}
