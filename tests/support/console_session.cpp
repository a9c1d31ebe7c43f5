#include "tests/support/console_session.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "console/connection.h"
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
    (void)port;  // reached by its address, mapped when the console runs
    auto prog = std::make_unique<program>(system_port);
    prog->timing = short_timing();
    return prog;
}

namespace {

// The COM ports the commands take, each mapped to the loopback for the
// run as an operator maps them to a device: the console reaches the port
// through the factory, by the address a COM word resolves to.
class com_ports_mapped {
public:
    explicit com_ports_mapped(const loopback_port& port)
    {
        for (int32_t n = 1; n <= mapped_ports; n++)
            setenv(variable(n).c_str(), port.address().c_str(), 1);
    }
    ~com_ports_mapped()
    {
        for (int32_t n = 1; n <= mapped_ports; n++)
            unsetenv(variable(n).c_str());
    }
    com_ports_mapped(const com_ports_mapped&) = delete;
    com_ports_mapped& operator=(const com_ports_mapped&) = delete;

private:
    static constexpr int32_t mapped_ports = firmware_max_com_port;
    static std::string variable(int32_t n) { return "TARNWICKET_COM" + std::to_string(n); }
};

}  // namespace

console_result run_console_on(program& prog, loopback_port& port, const std::string& input)
{
    const com_ports_mapped mapped(port);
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
