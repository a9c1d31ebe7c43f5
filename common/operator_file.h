// Opening a file the operator named at the prompt (a configuration, a rules
// file, a firmware image) for reading; common/file_bytes.h reads it.
#pragma once

#include <cstdio>
#include <memory>

// Opens `name` for reading in binary mode, so that every build sees every
// byte of the file: a text-mode read on Windows ends the file at the first
// Ctrl-Z byte, and the readers fold LF, CR LF and a lone CR themselves.
//
// On Windows a name that is a device rather than a file on disk (NUL, CON,
// PRN, AUX, COM1 to COM9, LPT1 to LPT9, with any extension, in any folder,
// in any case) opens the device: NUL would read as an empty file that
// "compiles", CON would wait for the keyboard. Such a name is refused.
//
// A folder is refused too, with the reason "Is a directory" (strerror of
// EISDIR), rather than read as an empty file.
//
// Elsewhere anything that is not a regular file (a FIFO, a device such as
// /dev/zero, a terminal) is read unbuffered, so that next_file_byte can wait
// for it in poll alongside the operator's interruption: a buffered read
// would block in the kernel where a Ctrl-C that came just before it is not
// seen.
//
// On failure the file is not open and `failure` says why; console/ words it
// ("\a\aError: cannot open <name>: <the system's reason>", "...: not a disk
// file", or interrupted_text when the operator stopped an open that waited,
// e.g. for a FIFO's writer).
enum class open_fault {
    none,
    system,         // the system refused it: `error` is its errno
    not_disk_file,  // a device name on Windows
    interrupted,    // the operator stopped the open
};

struct open_failure {
    open_fault fault = open_fault::none;
    int error = 0;  // errno for open_fault::system
};

// The open stream, closed when it goes out of scope.
using owned_file = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

struct opened_file {
    owned_file file{nullptr, &std::fclose};  // null on failure
    open_failure failure;
};

opened_file open_operator_file(const char* name);
