// Line editing for an operator at a terminal: the cursor keys, a history
// kept across runs and Tab completion of command words and file names, for
// the command prompt and the answers to questions. Built on libedit where
// the build found it; elsewhere (Windows, whose console edits lines itself,
// or a machine without libedit) nothing here edits and the console reads
// plain lines.
//
// The history lives in $XDG_STATE_HOME/tarnwicket/history, by default
// ~/.local/state/tarnwicket/history (made with mode 0600, folders made as
// needed), and keeps the last history_line_limit command lines. Each line
// is merged into the file as it stands then, under a lock on its folder,
// and the file replaced by a rename, so consoles open at once keep each
// other's lines. A history that cannot be kept costs one warning on
// standard error, never the console; a history that is a symbolic link or
// another user's file is not kept (nor followed, nor its mode changed).
#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

#include "common/text.h"

constexpr int history_line_limit = 500;

// Whether this build can edit lines.
bool line_editing_built();

// What Tab completes at the command prompt, handed over by the
// interpreter, which owns the command words and how a typed word selects
// one: the editor knows no command of its own.
struct command_words {
    std::vector<const char*> words;  // offered for the first word, in this order
    // Which word of a line that begins with `command` is a file name,
    // counted from 0 for the command word; 0 when none is, or when
    // `command` selects no command.
    int (*file_word)(const char* command) = nullptr;
};

// Starts editing the lines read from `in`, a terminal, echoed on `out`;
// warnings go to `err`; Tab completes `words`. False (nothing changes)
// where this build cannot edit lines.
bool start_line_editing(FILE* in, FILE* out, FILE* err, const command_words& words);

// Whether the lines of `in` are being edited.
bool edits_lines_of(FILE* in);

// Shows `prompt` and reads one edited line into `buf` (at most
// capacity - 1 characters, as read_line reads them). An interruption ends
// the read as end of input does, the typed line discarded; the caller tells
// them apart by the interruption flag. `completion` offers command words and
// file names on Tab; without it Tab offers nothing.
console_read edit_line(const char* prompt, char* buf, size_t capacity, bool completion);

// Adds a command line to the history and saves it to the history file.
void remember_line(const char* line);
