/*
 * Reads and judges the answers to questions that commands print. read_answer takes one line from
 * the terminal or input stream. take_answer chooses who answers, the operator or a batch run, and
 * writes a batch answer as if it had been typed. confirmed builds on take_answer and turns the
 * answer into success or into a failure for the command.
 */
#include "console/answer.h"

#include "common/interrupt.h"
#include "common/text.h"
#include "console/line_editor.h"
#include "console/program.h"

const char long_answer_text[] = "\a\aError: answer longer than 255 characters\n";

bool read_answer(FILE* in, FILE* out, char* buf, size_t capacity)
{
    // This buffer holds a full-length answer and its terminator whatever `capacity` is;
    // copy_bounded then cuts it to the caller's buffer.
    char line[answer_length_limit + 1];
    const console_read got = edits_lines_of(in) ? edit_line("", line, sizeof line, false)
                                             : read_line(in, line, sizeof line, wait_for_input);
    // An answer cut short by the operator's interruption is no answer.
    if (got == console_read::end || interrupt_requested()) {
        // buf is emptied, so a caller that ignores the false still finds no yes in it.
        copy_bounded(buf, capacity, "");
        return false;
    }
    if (got == console_read::too_long)
        std::fputs(long_answer_text, out);
    copy_bounded(buf, capacity, line);
    return true;
}

const char answered_no_reason[] = "a question was answered no";

answer_taken take_answer(program& prog, bool yes_allowed, const char* yes_word, char* buf, size_t capacity)
{
    if (prog.answers == answer_source::operator_input)
        return read_answer(prog.in, prog.out, buf, capacity) ? answer_taken::typed : answer_taken::none;
    if (prog.answers == answer_source::batch_yes && yes_allowed) {
        std::fprintf(prog.out, "%s\n", yes_word);
        // An empty yes_word, for a question that only waits for Enter, prints just a line end but
        // stores "y", so confirmed takes it as a go-ahead.
        copy_bounded(buf, capacity, yes_word[0] != '\0' ? yes_word : "y");
        return answer_taken::batch_yes;
    }
    std::fprintf(prog.out, "no\n");
    std::fputs(yes_allowed ? "(answered no: a batch run answers yes only with --yes)\n"
                           : "(answered no: --yes never answers yes to this question)\n",
               prog.out);
    copy_bounded(buf, capacity, "no");
    return answer_taken::batch_no;
}

command_outcome confirmed(program& prog, bool yes_allowed, const char* yes_word, const char* refusal,
                          const char* not_confirmed)
{
    // Only the first character counts; the rest of the line is read and
    // dropped all the same.
    char answer[answer_length_limit + 1];
    const answer_taken taken = take_answer(prog, yes_allowed, yes_word, answer, sizeof answer);
    // No answer came, so the line end finishes the prompt's line before the refusal is printed.
    if (taken == answer_taken::none)
        std::fputs("\n", prog.out);
    else if (answer[0] == 'y' || answer[0] == 'Y')
        return {};
    std::fputs(refusal, prog.out);
    // Only a batch no gets the shared answered_no_reason; a typed no or an end of input gets the
    // caller's not_confirmed.
    return failure(status_transfer, taken == answer_taken::batch_no ? answered_no_reason : not_confirmed);
}
