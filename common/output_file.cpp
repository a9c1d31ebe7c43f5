// What writing an output file says of a path it will not replace; the
// writing itself is each system's (output_file_posix.cpp, output_file_win32.cpp).
#include "common/output_file.h"

const char* output_kind_text(output_kind kind)
{
    switch (kind) {
    case output_kind::directory: return "a directory";
    case output_kind::fifo: return "a named pipe (FIFO)";
    case output_kind::socket: return "a socket";
    case output_kind::character_device: return "a character device";
    case output_kind::block_device: return "a block device";
    case output_kind::other: return "a special file";
    case output_kind::absent:
    case output_kind::regular: break;
    }
    return "";
}
