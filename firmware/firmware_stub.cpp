/*
 * Answers the firmware command with a not-available message and ignores every other argument.
 */
#include "firmware/firmware.h"

void firmware_command(FILE* out, FILE*, command_line&, device_link&, serial_port&)
{
    std::fprintf(out, "firmware is not available yet\n");
}
