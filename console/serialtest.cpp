// The serial echo test: the device's monitor echoes each of the printable
// characters '@' to '~' back, one byte in flight at a time.
#include "common/open_line.h"
#include "console/connection.h"
#include "console/diagnostics.h"
#include "console/program.h"

namespace {

constexpr uint8_t first_test_char = 0x40;  // '@'
constexpr uint8_t last_test_char = 0x7e;   // '~'
constexpr int chars_per_iteration = last_test_char - first_test_char + 1;
constexpr uint8_t interrupt_char = 0x03;

const char banner[] = "Begin serial test: end with <ctrl>-c";

enum class round { passed, failed, port_lost };

// Sends every test character once and checks its echo; after the message
// when it did not pass.
round run_iteration(program& prog, int32_t iteration)
{
    FILE* out = prog.out;
    serial_port& port = prog.line();
    for (int c = first_test_char; c <= last_test_char; c++) {
        const uint8_t sent = static_cast<uint8_t>(c);
        const int written = port.write(&sent, 1);
        if (written == port_interrupted)
            return round::port_lost;
        if (written <= 0) {
            line_ended(out);
            std::fprintf(out, "\n\a\aError: wrote serialtest count %ld value 0x%02x, got error on port %s\n",
                         static_cast<long>(iteration), static_cast<unsigned>(sent), port.name());
            return round::failed;
        }
        uint8_t echo = 0;
        const int n = port.read(&echo, 1, prog.timing.serialtest.echo_ms);
        if (n < 0)
            return round::port_lost;
        if (n != 1) {
            line_ended(out);
            std::fprintf(out, "\n\a\aError: did not receive the serialtest response on port %s!\n",
                         port.name());
            return round::failed;
        }
        if (echo != sent) {
            line_ended(out);
            std::fprintf(out, "\n\a\aError: serialtest mismatch character 0x%02x, got 0x%02x\n",
                         static_cast<unsigned>(sent), static_cast<unsigned>(echo));
            return round::failed;
        }
    }
    return round::passed;
}

}  // namespace

void serial_test(program& prog, const char* iterations)
{
    FILE* out = prog.out;
    serial_port& port = prog.line();
    const int32_t count = leading_decimal(iterations);
    if (count < 1) {
        std::fprintf(out, "\a\aError: Invalid iteration count: %ld\n", static_cast<long>(count));
        return;
    }

    static const char command[] = "serialtest\n";
    const int written = port.write(command, static_cast<int>(sizeof command - 1));
    if (written == port_interrupted) {
        report_disconnected(prog);
        return;
    }
    if (written <= 0) {
        std::fprintf(out, "\n\a\aError: wrote serialtest command, got error on port %s\n", port.name());
        end_connection(prog);
        return;
    }
    uint8_t reply[1024];
    const int n = port.read(reply, static_cast<int>(sizeof reply), prog.timing.serialtest.echo_ms);
    if (n < 0) {
        report_disconnected(prog);
        return;
    }
    if (!reply_contains(reply, n, banner)) {
        std::fprintf(out, "\n\a\aError: did not receive the serialtest response!\n");
        hexdump(out, 1, "Got", reply, n, 10);
        end_connection(prog);
        return;
    }

    for (int32_t iteration = 1; iteration <= count; iteration++) {
        const round r = run_iteration(prog, iteration);
        if (r == round::port_lost) {
            report_disconnected(prog);
            return;
        }
        if (r == round::failed) {
            end_connection(prog);
            return;
        }
        std::fprintf(out, ".");
        line_left_open(out);
        if (iteration == INT32_MAX)
            break;  // the counter cannot step past the largest count
    }
    // 64-bit: the largest count times 63 does not fit the 32 bits of a long
    // on every platform.
    line_ended(out);
    std::fprintf(out, "\nSerial test passed: wrote %lld characters\n",
                 static_cast<long long>(count) * chars_per_iteration);

    const int ended = port.write(&interrupt_char, 1);
    if (ended == port_interrupted) {
        report_disconnected(prog);
        return;
    }
    if (ended <= 0) {
        std::fprintf(out, "\n\a\aError: wrote serialtest termination command, got error on port %s\n",
                     port.name());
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
