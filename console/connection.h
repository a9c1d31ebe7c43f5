// The commands that open, re-rate and close the connection to a device, and
// the serial echo test that runs over it; and how the console words what the
// device session reports.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/text.h"
#include "device/session.h"

struct program;

// A step that lost the port (it could not be read, or the operator
// interrupted): the port's reason, then "Disconnected". The session has
// closed the port already.
void report_lost(FILE* out, const port_error& port);

// The hex dump of a reply that was not the one expected ("Got: ...").
void dump_reply(FILE* out, const std::vector<uint8_t>& reply);

// The port word of connect and firmware: a device path that holds a comma or
// a space is given in double quotes. nullptr when there is none, or with
// `refused` set after the message for a quote that does not end the word.
const char* next_port_word(FILE* out, command_line& args, bool& refused);

// The highest COM port number each command takes, side by side. Each is
// printed in its command's refusal ("invalid COM port number (1..20)"), and
// operators' scripts depend on both: one cannot move without changing what
// the other command prints or takes.
constexpr int32_t connect_max_com_port = 20;
constexpr int32_t firmware_max_com_port = 40;

// The port a command's word names, read into `address`: a COM port word
// ("3", "com3", "COM3", "Com03") within 1..max_port, a device path (POSIX
// systems: a word starting with "/") or a network address. false after the
// message: "invalid COM port number (1..max): word", a network address
// refused, a path with a control character or too long for the port's name.
bool parse_port_word(FILE* out, const char* word, int32_t max_port, port_address& address);

struct command_outcome;

// The port argument of connect and firmware into `address`: its word, or
// `missing` refused when there is none, then parse_port_word. A failed
// outcome once its message is printed.
command_outcome take_port_name(FILE* out, command_line& args, int32_t max_port, const char* missing,
                               port_address& address);

// After the device was moved off the rate connect found it at (baud), the
// rate it now listens at and how to reach it there, once: disconnect and
// the end of the program say it.
void remind_moved_rate(program& prog);

// The handlers; the command table checks the connection each one needs.
command_outcome connect_command(program& prog, command_line& args);
command_outcome disconnect_command(program& prog, command_line& args);
command_outcome baud_command(program& prog, command_line& args);
command_outcome serialtest_command(program& prog, command_line& args);
