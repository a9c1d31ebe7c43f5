// The serial echo test: the device's monitor echoes each of the printable
// characters '@' to '~' back, one byte in flight at a time.
#include "console/connection.h"
#include "console/diagnostics.h"

namespace {

constexpr uint8_t first_test_char = 0x40;  // '@'
constexpr uint8_t last_test_char = 0x7e;   // '~'
constexpr int chars_per_iteration = last_test_char - first_test_char + 1;
constexpr int echo_timeout_ms = 1000;
constexpr uint8_t interrupt_char = 0x03;

const char banner[] = "Begin serial test: end with <ctrl>-c";

// Sends every test character once and checks its echo. false after the
// message when the line failed.
bool run_iteration(program& prog, int32_t iteration)
{
    FILE* out = prog.out;
    serial_port& port = prog.port;
    for (int c = first_test_char; c <= last_test_char; c++) {
        const uint8_t sent = static_cast<uint8_t>(c);
        if (write_port(port, port.port_name, &sent, 1) <= 0) {
            std::fprintf(out, "\n\a\aError: wrote serialtest count %ld value 0x%02x, got error on port %s\n",
                         static_cast<long>(iteration), static_cast<unsigned>(sent), port.port_name);
            return false;
        }
        uint8_t echo = 0;
        if (read_port(port, port.port_name, &echo, 1, echo_timeout_ms) != 1) {
            std::fprintf(out, "\n\a\aError: did not receive the serialtest response on port %s!\n",
                         port.port_name);
            return false;
        }
        if (echo != sent) {
            std::fprintf(out, "\n\a\aError: serialtest mismatch character 0x%02x, got 0x%02x\n",
                         static_cast<unsigned>(sent), static_cast<unsigned>(echo));
            return false;
        }
    }
    return true;
}

}  // namespace

void serial_test(program& prog, const char* iterations)
{
    FILE* out = prog.out;
    serial_port& port = prog.port;
    const int32_t count = leading_decimal(iterations);
    if (count < 1) {
        std::fprintf(out, "\a\aError: Invalid iteration count: %ld\n", static_cast<long>(count));
        return;
    }

    static const char command[] = "serialtest\n";
    if (write_port(port, port.port_name, command, static_cast<int>(sizeof command - 1)) <= 0) {
        std::fprintf(out, "\n\a\aError: wrote serialtest command, got error on port %s\n",
                     port.port_name);
        end_connection(prog);
        return;
    }
    uint8_t reply[1024];
    const int n = read_port(port, port.port_name, reply, static_cast<int>(sizeof reply), echo_timeout_ms);
    if (!reply_contains(reply, n, banner)) {
        std::fprintf(out, "\n\a\aError: did not receive the serialtest response!\n");
        hexdump(out, 1, "Got", reply, n, 10);
        end_connection(prog);
        return;
    }

    for (int32_t iteration = 1; iteration <= count; iteration++) {
        if (!run_iteration(prog, iteration)) {
            end_connection(prog);
            return;
        }
        std::fprintf(out, ".");
        if (iteration == INT32_MAX)
            break;  // the counter cannot step past the largest count
    }
    // 64-bit: the largest count times 63 does not fit the 32 bits of a long
    // on every platform.
    std::fprintf(out, "\nSerial test passed: wrote %lld characters\n",
                 static_cast<long long>(count) * chars_per_iteration);

    if (write_port(port, port.port_name, &interrupt_char, 1) <= 0) {
        std::fprintf(out, "\n\a\aError: wrote serialtest termination command, got error on port %s\n",
                     port.port_name);
        end_connection(prog);
    }
}

void serialtest_command(program& prog, command_line& args)
{
    if (prog.link.link_state == 0) {
        std::fprintf(prog.out, "\a\aError: not Connected!\n");
        return;
    }
    const char* iterations = next_word(args, word_separators);
    if (iterations == nullptr) {
        std::fprintf(prog.out, "\a\aError: missing argument: iteration\n");
        return;
    }
    serial_test(prog, iterations);
}
