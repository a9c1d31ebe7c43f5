#include "console/process_setup.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

// The C runtime's text mode would turn every "\n" into "\r\n" on the way
// out and treat Ctrl-Z as the end of input on the way in. Binary mode
// makes the program write and read the same bytes as on every other
// platform, so transcripts and scripts that pipe through it see no
// difference; the console itself still starts a new line on "\n", and
// "\r\n" typed or piped in is handled by the line reader.
void prepare_standard_streams()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

// The console's reads wait themselves; the control handler sets the flag
// they look at.
void prepare_input_waits() {}

bool output_is_terminal() { return _isatty(_fileno(stdout)) != 0; }

// A Windows process has no ending by signal: the status says it.
void end_by_signal(int) {}
