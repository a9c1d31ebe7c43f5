// The one reader of operator answers to a question a command has printed
// (download's confirmations, firmware's go-ahead and its Enter).
#pragma once

#include <cstddef>
#include <cstdio>

// An answer, like a command line, holds at most 255 characters.
constexpr size_t answer_length_limit = 255;

// Printed for an answer over that limit.
extern const char long_answer_text[];

// Reads one line from `in` into `buf` without its line break, keeping at
// most capacity - 1 characters of it. An answer longer than
// answer_length_limit is refused whole: long_answer_text is printed on `out` and the
// answer reads as empty, which no question takes as a yes. Either way the
// whole line is read, so nothing the operator typed leaks into the next
// command. At a terminal with line editing, the answer is edited like a
// command line but kept out of the history. False at end of input before
// any character, or once the operator has interrupted (buf is then empty).
bool read_answer(FILE* in, FILE* out, char* buf, size_t capacity);

struct program;
struct command_outcome;

// Who gave the answer in `buf`, or that none came.
enum class answer_taken {
    none,      // end of input or an interruption: read_answer's false
    typed,     // the operator's line
    batch_yes, // --yes answered yes_word
    batch_no,  // a batch run answered no, and said why
};

// The answer to a yes-or-no question a command has printed, from whoever
// answers in this run. At the prompt that is the operator (read_answer, on
// the program's input). In a batch run nothing is read: the answer is
// written after the question as if typed, yes when --yes was given and
// `yes_allowed`, else no with a line saying why. `yes_word` is what a yes
// is written as ("" for a question that only waits for Enter).
answer_taken take_answer(program& prog, bool yes_allowed, const char* yes_word, char* buf, size_t capacity);

// The reason a batch run gives for a command a question's no stopped.
extern const char answered_no_reason[];

// The go-ahead asked for by a yes-or-no question a command has printed
// (take_answer's answer): ok only for an answer beginning with y or Y.
// Anything else prints `refusal` (after a line end when no answer came)
// and returns the failure, whose reason is answered_no_reason when a batch
// run answered no and `not_confirmed` otherwise.
command_outcome confirmed(program& prog, bool yes_allowed, const char* yes_word, const char* refusal,
                          const char* not_confirmed);
