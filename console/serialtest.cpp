// The serial echo test: the device's monitor echoes each of the printable
// characters '@' to '~' back, one byte in flight at a time. The session runs
// it; this handler prints a dot per iteration and words the outcome.
#include "common/open_line.h"
#include "common/shown_text.h"
#include "console/connection.h"
#include "console/port_messages.h"
#include "console/program.h"

namespace {

// The port's reason for a step that failed, on a line of its own: the dots
// of the test may have left one open.
void failure_line(FILE* out, const echo_result& r)
{
    print_port_error(out, r.port);
    line_ended(out);
}

// The words of a test that did not pass; the session has closed the port.
void report_failure(FILE* out, const device_session& device, const echo_result& r)
{
    switch (r.failed) {
    case echo_step::none:
        return;
    case echo_step::lost:
        report_lost(out, r.port);
        return;
    case echo_step::command_not_written:
        failure_line(out, r);
        print_not_written(out, "\n", "serialtest command", device.name());
        return;
    case echo_step::no_banner:
        failure_line(out, r);
        std::fprintf(out, "\n\a\aError: did not receive the serialtest response!\n");
        dump_reply(out, r.reply);
        return;
    case echo_step::echo_not_written: {
        failure_line(out, r);
        char what[64];
        std::snprintf(what, sizeof what, "serialtest count %ld value 0x%02x", static_cast<long>(r.iteration),
                      static_cast<unsigned>(r.sent));
        print_not_written(out, "\n", what, device.name());
        return;
    }
    case echo_step::no_echo:
        failure_line(out, r);
        std::fprintf(out, "\n\a\aError: did not receive the serialtest response on port %s!\n", device.name());
        return;
    case echo_step::echo_mismatch:
        failure_line(out, r);
        std::fprintf(out, "\n\a\aError: serialtest mismatch character 0x%02x, got 0x%02x\n",
                     static_cast<unsigned>(r.sent), static_cast<unsigned>(r.echo));
        return;
    case echo_step::end_not_written:
        failure_line(out, r);
        print_not_written(out, "\n", "serialtest termination command", device.name());
        return;
    }
}

command_outcome test_failed(const echo_result& r)
{
    return failure(r.failed == echo_step::lost || port_gone(r.port) ? status_device : status_transfer, "the serial test failed");
}

}  // namespace

command_outcome serialtest_command(program& prog, command_line& args)
{
    FILE* out = prog.out;
    const char* iterations = next_word(args, word_separators);
    if (iterations == nullptr)
        return refuse(out, status_usage, "missing argument: iteration");
    int32_t count = 0;
    if (!whole_integer(iterations, number_form::decimal, count)) {
        // No count at all ("1.5", "abc"): the word as typed.
        std::fprintf(out, "\a\aError: Invalid iteration count: %s\n", shown_text(iterations).c_str());
        return failure(status_usage, "invalid iteration count");
    }
    if (count < 1) {
        std::fprintf(out, "\a\aError: Invalid iteration count: %ld\n", static_cast<long>(count));
        return failure(status_usage, "invalid iteration count");
    }
    const echo_result r = prog.device.serial_test(count, prog.timing.serialtest, [out] {
        std::fprintf(out, ".");
        line_left_open(out);
    });
    if (!r.passed) {
        report_failure(out, prog.device, r);
        return test_failed(r);
    }
    // 64-bit: the largest count times 63 does not fit the 32 bits of a long
    // on every platform.
    line_ended(out);
    std::fprintf(out, "\nSerial test passed: wrote %lld characters\n",
                 static_cast<long long>(count) * serialtest_chars);
    // The interrupt that ends the test on the device did not go out.
    if (!r.ok()) {
        report_failure(out, prog.device, r);
        return test_failed(r);
    }
    return {};
}
