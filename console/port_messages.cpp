/*
 * Turns a port_error into the console's error lines, worded by its fault, with the port name and
 * the system's reason filled in. print_port_error switches on the fault. Read, write and
 * connection faults first end any line left open by progress or dots, so their message starts on a
 * fresh line. A failed write's counts go through print_not_written, the line report_not_written
 * also adds after the port's own message. port_gone picks out the faults that mean the device or
 * connection is lost, as opposed to a bad name, rate or setup step.
 */
#include "console/port_messages.h"

#include <string>

#include "common/interrupt.h"
#include "common/open_line.h"
#include "console/file_messages.h"
#include "serial/baud.h"
#include "serial/port_address.h"

void print_port_error(FILE* out, const port_error& e)
{
    const char* port = e.port.c_str();
    const char* reason = e.reason.c_str();
    switch (e.fault) {
    case port_fault::none:
        return;
    case port_fault::name_too_long:
        // For this fault, e.len carries the longest name allowed, not a byte count.
        std::fprintf(out, "\a\aError: cannot open COM port %s: name longer than %d characters\n", port, e.len);
        return;
    case port_fault::invalid_rate:
        // Whatever print_baud_fault says about this rate's particular fault comes first; the
        // generic invalid-rate line always follows it.
        print_baud_fault(out, get_baud(e.rate).fault, e.rate);
        std::fprintf(out, "\a\aError: Invalid baud rate %ld\n", static_cast<long>(e.rate));
        return;
    case port_fault::cannot_open:
        std::fprintf(out, "\a\aError: cannot open COM port %s: %s\n", port, reason);
        return;
    case port_fault::not_serial_line:
        std::fprintf(out, "\a\aError: cannot open COM port %s: not a serial line: %s\n", port, reason);
        return;
    case port_fault::cannot_set_line:
        std::fprintf(out, "\a\aError: cannot set COM port %s to %ld baud 8N1: %s\n", port,
                     static_cast<long>(e.rate), reason);
        return;
    case port_fault::setup_failed:
        // e.step names the setup call that failed, so one message serves every step of preparing
        // the line.
        std::fprintf(out, "\a\aError: %s for port %s: %s\n", e.step, port, reason);
        return;
    case port_fault::not_settable:
        std::fprintf(out, "\a\aError: %s for port %s not settable: %s\n", e.step, port, reason);
        return;
    case port_fault::read_failed:
        // A read or write fails in the middle of a progress line or the
        // echo test's dots: its message starts a line of its own.
        end_open_line(out);
        std::fprintf(out, "\a\aError: could not read on COM port %s: %s\n", port, reason);
        return;
    case port_fault::write_failed:
        end_open_line(out);
        // The lead is empty because end_open_line has already closed the line; for example, done 3
        // and len 10 give "wrote 3 of 10, got error on port NAME: REASON".
        print_not_written(out, "", (std::to_string(e.done) + " of " + std::to_string(e.len)).c_str(), port, reason);
        return;
    case port_fault::bad_address:
        std::fprintf(out, "\a\aError: cannot use %s: %s\n", port, reason);
        return;
    case port_fault::cannot_connect:
        std::fprintf(out, "\a\aError: cannot open %s: %s\n", port, reason);
        return;
    case port_fault::connection_lost:
        end_open_line(out);
        std::fprintf(out, "\a\aError: could not read on %s: %s\n", port, reason);
        return;
    case port_fault::interrupted:
        // No port name or reason is printed: the interruption's own text is the whole message.
        report_interrupt(out);
        return;
    }
}

void print_not_opened(FILE* out, const port_address& address)
{
    // A device path counts as a COM port too; only network addresses get the shorter wording. The
    // name is the address as the operator wrote it.
    const bool com_port = address.kind == address_kind::com || address.kind == address_kind::device_path;
    std::fprintf(out, com_port ? "\a\aError: could not open COM port %s\n" : "\a\aError: could not open %s\n",
                 address.written.c_str());
}

void print_disconnected(FILE* out) { std::fputs("Disconnected\n", out); }

void print_not_written(FILE* out, const char* lead, const char* what, const char* port_name, const char* reason)
{
    // With a null reason the line ends at the port name, with no ": " after it.
    std::fprintf(out, "%s\a\aError: wrote %s, got error on port %s%s%s\n", lead, what, port_name,
                 reason != nullptr ? ": " : "", reason != nullptr ? reason : "");
}

void report_not_written(FILE* out, const port_error& error, const char* lead, const char* what,
                        const char* port_name)
{
    print_port_error(out, error);
    // An interruption's message already explains the stop, so the "wrote ..." line is left out.
    if (error.fault != port_fault::interrupted)
        print_not_written(out, lead, what, port_name);
}

bool port_gone(const port_error& error)
{
    // Open, rate and setup faults are left out: they happen before the device is reached.
    return error.fault == port_fault::read_failed || error.fault == port_fault::write_failed ||
           error.fault == port_fault::connection_lost;
}
