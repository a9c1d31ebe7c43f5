#include "tests/support/console_session.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "console/interpreter.h"
#include "tests/support/captured.h"

program_timing short_timing()
{
    program_timing t;
    t.connect.drain_read_ms = 1;
    t.connect.drain_limit_ms = 20;
    t.connect.reply_ms = 1;
    t.serialtest.echo_ms = 1;
    t.download.ack_ms = 1;
    t.download.discard_ms = 1;
    t.reset.drain_read_ms = 1;
    t.reset.drain_limit_ms = 20;
    t.reset.monitor_words_ms = 1;
    firmware_timing& f = t.firmware;
    f.prompt_ms = f.prompt_rest_ms = f.sync_ms = f.sync_rest_ms = f.id_ms = f.id_rest_ms = 1;
    f.record_ms = f.late_reply_quiet_ms = 1;
    f.drain_limit_ms = 20;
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
    captured out;
    if (in == nullptr || out.file() == nullptr)
        throw std::runtime_error("no stream for the console");
    std::fwrite(input.data(), 1, input.size(), in);
    std::rewind(in);
    prog.in = in;
    prog.out = out.file();
    console_result r;
    r.status = run_console(prog);
    std::fclose(in);
    r.out = out.text();
    prog.in = stdin;
    prog.out = stdout;
    return r;
}

console_result run_console_on(loopback_port& port, const std::string& input)
{
    auto prog = loopback_program(port);
    return run_console_on(*prog, port, input);
}
