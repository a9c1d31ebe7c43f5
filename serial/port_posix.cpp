// Placeholder until the termios backend lands: every open fails cleanly.
#include "serial/port.h"

bool port_is_open(const serial_port& port) { return port.fd >= 0; }
int open_port(serial_port& port, const char*, int32_t)
{
    std::fprintf(port.out, "Serial ports are not available yet\n");
    return -2;
}
int read_port(serial_port&, const char*, void*, int, int) { return 0; }
int write_port(serial_port&, const char*, const void*, int) { return -3; }
void purge_port(serial_port&) {}
void close_port(serial_port& port) { port.fd = -1; }
const char* system_error_text() { return ""; }
