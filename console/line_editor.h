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

#include "common/text.h"

constexpr int history_line_limit = 500;

// Whether this build can edit lines.
bool line_editing_built();

// Starts editing the lines read from `in`, a terminal, echoed on `out`;
// warnings go to `err`. False (nothing changes) where this build cannot
// edit lines.
bool start_line_editing(FILE* in, FILE* out, FILE* err);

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
