// The commands that open, re-rate and close the connection to a device, and
// the serial echo test that runs over it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/text.h"

struct program;

// The waits of the connection handshakes, in milliseconds. The defaults are
// what real devices need; tests play the device at once and shorten them.
struct connect_timing {
    int drain_read_ms = 100;         // each read of what a device still sends
    int64_t drain_limit_ms = 2000;   // a device that never stops talking
    int reply_ms = 2000;             // the version reply; the prompt at a new rate
};

struct serialtest_timing {
    int echo_ms = 1000;  // the banner, then each echoed character
};

// 0 connected; 1 already connected; 2 port not opened; 3 interrupt/version
// not written or no product name; 4 version missing or too old; 7 newline
// not written (reopen); 8 no prompt after a rate change (reopen); 9 the port
// could not be read, or the operator interrupted (the connection is closed
// and "Disconnected" printed).
int connect_device(program& prog, int32_t rate, int reopen);

// Whether `text` occurs among the `n` bytes received at `data` (bytes past
// them, left from an earlier exchange, never count).
bool reply_contains(const uint8_t* data, int n, const char* text);

// Closes the port and clears the connection; the operator connects again.
void end_connection(program& prog);

// end_connection, then "Disconnected": how a command ends once the device
// has left its monitor, or once the port failed under it (the port has
// already said why).
void report_disconnected(program& prog);

// The number of a COM port word ("3", "com3", "COM3", "Com03") when it lies
// in 1..max_port; otherwise 0, after "invalid COM port number (1..max): word".
int32_t parse_com_port(FILE* out, const char* word, int32_t max_port);

// The port a command's word names, written to `name` (port_name_capacity
// bytes): "COMn" for a COM port word, or the word itself where it is a device
// path (POSIX systems: a word starting with "/"). false after the message: a
// COM port word out of range, or a path too long for the port's name.
bool parse_port_word(FILE* out, const char* word, int32_t max_port, char* name);

void connect_command(program& prog, command_line& args);
void disconnect_command(program& prog, command_line& args);
void baud_command(program& prog, command_line& args);
void serialtest_command(program& prog, command_line& args);

// The echo test itself: `iterations` rounds of the 63 characters '@' to '~'.
void serial_test(program& prog, const char* iterations);
