#include "tests/support/console_session.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "console/interpreter.h"

program_timing short_timing()
{
    program_timing t;
    t.connect = {1, 20, 1};
    t.serialtest = {1};
    t.download = {1, 1};
    t.firmware = {1, 20, 1, 1, 1, 1, 1, 1, 1, 1};
    return t;
}

std::unique_ptr<program> loopback_program(loopback_port& port)
{
    auto prog = std::make_unique<program>(port.factory());
    prog->timing = short_timing();
    return prog;
}

console_result run_console_on(program& prog, loopback_port& /*port*/, const std::string& input)
{
    FILE* in = std::tmpfile();
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (in == nullptr || out == nullptr)
        throw std::runtime_error("no stream for the console");
    std::fwrite(input.data(), 1, input.size(), in);
    std::rewind(in);
    prog.in = in;
    prog.out = out;
    console_result r;
    r.status = run_console(prog);
    std::fclose(out);
    std::fclose(in);
    r.out.assign(text, size);
    std::free(text);
    prog.in = stdin;
    prog.out = stdout;
    return r;
}

console_result run_console_on(loopback_port& port, const std::string& input)
{
    auto prog = loopback_program(port);
    return run_console_on(*prog, port, input);
}
