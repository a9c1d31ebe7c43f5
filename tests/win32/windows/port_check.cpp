// Runs one group of port-layer calls on the COM port named on the command
// line and prints every result, so that the test on the other end of the line
// can compare the whole output and check what the device received.
//
//   port_win32_check open_errors COMn    the failures of open
//   port_win32_check read_write COMn     writes "ping\n", then reads what the
//                                        device answers, then nothing
//   port_win32_check write_text COMn     a write, and the text of an error
//                                        code no system message describes
//   port_win32_check short_write COMn    70000 bytes to a device that never
//                                        reads, at 57600
//   port_win32_check interrupted_read COMn  a 20 s read interrupted after
//                                        300 ms, then a write and a read
//                                        while the interruption is pending,
//                                        then a read once it is cleared
#include <fcntl.h>
#include <io.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/interrupt.h"
#include "console/port_messages.h"
#include "serial/os_port.h"

namespace {

// The number each kind of failed open is printed as.
int code_of(open_result r)
{
    switch (r) {
    case open_result::opened: return 0;
    case open_result::bad_name: return -1;
    case open_result::cannot_open: return -2;
    case open_result::cannot_set_up: return -3;
    case open_result::interrupted: return port_interrupted;
    }
    return -99;
}

// A failure is worded as the console words it, before the result.
void report(const char* what, int result, const serial_port& port)
{
    if (result < 0)
        print_port_error(stdout, port.last_error());
    std::printf("%s: %d, %s\n", what, result, port.is_open() ? "open" : "closed");
}

int open_errors(const char* com)
{
    os_port port;
    report("rate 1000", code_of(port.open(port_address_of(com), 1000)), port);
    report("rate 0", code_of(port.open(port_address_of(com), 0)), port);
    report("no such port", code_of(port.open(port_address_of("COM250"), 9600)), port);
    report("9600", code_of(port.open(port_address_of(com), 9600)), port);
    std::printf("rate %d\n", static_cast<int>(port.rate()));
    port.close();
    return 0;
}

int read_write(const char* com)
{
    os_port port;
    report("open", code_of(port.open(port_address_of(com), 9600)), port);
    report("write", port.write("ping\n", 5), port);
    char buf[16];
    int n = port.read(buf, sizeof buf, 500);
    std::printf("read %d: ", n);
    std::fwrite(buf, 1, static_cast<size_t>(n > 0 ? n : 0), stdout);
    std::printf("\nread %d\n", port.read(buf, sizeof buf, 100));
    port.close();
    return 0;
}

int write_text(const char* com)
{
    os_port port;
    report("open", code_of(port.open(port_address_of(com), 9600)), port);
    report("write", port.write("ok\n", 3), port);
    port.close();
    SetLastError(0x2000ABCD);  // a code no system message describes
    std::printf("text of 0x2000ABCD: %s|\n", system_error_text());
    return 0;
}

// Writes 1000 bytes at a time into a line nobody reads until a write runs
// out of its allowance (10 ms and 1 ms a byte at 57600), part way through.
int short_write(const char* com)
{
    os_port port;
    report("open", code_of(port.open(port_address_of(com), 57600)), port);
    std::vector<char> bytes(1000, 'x');
    long sent = 0;
    int result = 0;
    for (int i = 0; i < 200 && result >= 0; i++) {
        result = port.write(bytes.data(), static_cast<int>(bytes.size()));
        if (result > 0)
            sent += result;
    }
    report("write", result, port);
    std::printf("sent before: %ld\n", sent);
    port.close();
    return 0;
}

// What the console's control handler does on Ctrl-C, from a thread of its
// own as the system runs the handler.
DWORD WINAPI interrupt_later(void*)
{
    Sleep(300);
    request_interrupt();
    return 0;
}

int interrupted_read(const char* com)
{
    os_port port;
    report("open", code_of(port.open(port_address_of(com), 9600)), port);
    HANDLE thread = CreateThread(nullptr, 0, interrupt_later, nullptr, 0, nullptr);
    char buf[4];
    const auto start = std::chrono::steady_clock::now();
    const int n = port.read(buf, sizeof buf, 20000);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    report("read", n, port);
    std::printf("stopped %s\n", ms >= 250 && ms < 2000 ? "at once" : "late or early");
    report("write", port.write("x", 1), port);
    report("read", port.read(buf, sizeof buf, 20000), port);
    clear_interrupt();
    report("read", port.read(buf, sizeof buf, 100), port);
    port.close();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The same bytes as the utility writes: no "\r" added before "\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc != 3) {
        std::fprintf(stderr, "usage: port_win32_check GROUP COMn\n");
        return 2;
    }
    const char* group = argv[1];
    const char* com = argv[2];
    if (std::strcmp(group, "open_errors") == 0)
        return open_errors(com);
    if (std::strcmp(group, "read_write") == 0)
        return read_write(com);
    if (std::strcmp(group, "write_text") == 0)
        return write_text(com);
    if (std::strcmp(group, "short_write") == 0)
        return short_write(com);
    if (std::strcmp(group, "interrupted_read") == 0)
        return interrupted_read(com);
    std::fprintf(stderr, "unknown group %s\n", group);
    return 2;
}
