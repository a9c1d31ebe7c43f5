// Writing a whole file the operator named (a map picture) without ever
// harming what stood at that name before.
//
// How it works: the bytes go into a new temporary file in the target's own
// folder (".<name>.<random>", so the rename stays within one file system),
// which is flushed to the disk (fsync; _commit on Windows) and only then
// renamed over the target (rename; MoveFileExA with MOVEFILE_REPLACE_EXISTING
// on Windows). A reader of the target sees the old file or the new one,
// never half of one. When any step fails, the temporary file alone is
// removed: a full disk, a write error or a refused rename leave the target
// exactly as it was.
//
// Only a regular file, new or existing, is a target. Whatever else stands
// at the name (a folder, a device, a named pipe, a socket) is refused
// before anything is created, so a device that refuses the write and a
// pipe whose reader left are never opened at all. A symbolic link is
// followed: the file it names is the one replaced, the link stays. An
// existing file keeps its permission bits (and, where the system lets the
// program, its owner and group); one the program may not write is refused
// with the system's reason, as an open for writing would refuse it.
//
// Nothing is printed: the caller words the result.
#pragma once

#include <functional>
#include <string>

// What stood at the target's name.
enum class output_kind {
    absent,  // nothing yet: a new file
    regular,
    directory,
    fifo,
    socket,
    character_device,
    block_device,
    other,  // anything else that is not a file on disk
};

// What the result's kind is called in a message: "a directory", "a named
// pipe (FIFO)", ...; "" for absent and regular.
const char* output_kind_text(output_kind kind);

struct output_result {
    enum class step {
        done,
        not_a_file,    // the target is `kind`, not a regular file
        not_replaced,  // an existing file `may_replace` declined
        failed,        // a system call failed: `reason` says why
    };
    step outcome = step::done;
    output_kind kind = output_kind::absent;
    std::string reason;  // the system's text for the failure
};

// The first bytes of an existing target, given to `may_replace`.
constexpr size_t output_head_bytes = 4096;

// Writes `bytes` to `path` as described above. `may_replace`, when given, is
// asked with the first `head_bytes` of an existing regular target (all of it
// when shorter) whether it may be replaced; a check that must see a whole
// file asks for one byte more than it takes, to tell a longer file.
output_result write_output_file(const std::string& path, const std::string& bytes,
                                const std::function<bool(const std::string& head)>& may_replace = {},
                                size_t head_bytes = output_head_bytes);
