/*
 * Prints that angles are not available and returns angle_error for any input.
 */
#include "angles/angles.h"

double dmctodeg(FILE* out, const char*)
{
    std::fprintf(out, "angles are not available yet\n");
    return angle_error;
}
const char* const angles_help = "angles are not available yet\n";
void angles_command(FILE* out) { std::fprintf(out, "%s\n", angles_help); }
