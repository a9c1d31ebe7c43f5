/*
 * Answers the download command with a notice only; the link, port and states go unused.
 */
#include "download/download.h"

void download_command(FILE* out, FILE*, device_link&, serial_port&, const station_state&,
                      const rules_state&)
{
    std::fprintf(out, "download is not available yet\n");
}
