/*
 * Each of connect, disconnect, baud and serialtest only prints that it is not available yet;
 * connect does so through connect_device.
 */
#include "console/connection.h"

int connect_device(program& prog, int32_t, int)
{
    std::fprintf(prog.out, "connect is not available yet\n");
    // Every call returns 2, whatever its two unnamed number arguments hold; no port is opened.
    return 2;
}
void connect_command(program& prog, command_line&) { connect_device(prog, 0, 0); }
void disconnect_command(program& prog) { std::fprintf(prog.out, "disconnect is not available yet\n"); }
void baud_command(program& prog, command_line&) { std::fprintf(prog.out, "baud is not available yet\n"); }
void serialtest_command(program& prog, command_line&) { std::fprintf(prog.out, "serialtest is not available yet\n"); }
