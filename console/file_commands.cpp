#include "console/file_commands.h"

#include <cstdio>

#include "angles/angles.h"
#include "config/config.h"
#include "console/file_displays.h"
#include "console/file_messages.h"
#include "rules/rules.h"

namespace {

// The file name argument (it may hold spaces), or nullptr after saying it is
// missing.
const char* take_file_name(program& prog, command_line& args)
{
    const char* file_name = next_word(args, file_name_separators);
    if (file_name == nullptr) {
        std::fprintf(prog.out, "\a\aError: missing argument: file_name\n");
        command_failed(prog, status_usage, "missing argument: file_name");
    }
    return file_name;
}

}  // namespace

void configure_command(program& prog, command_line& args)
{
    const char* file_name = take_file_name(prog, args);
    if (file_name == nullptr)
        return;
    const conf_result result = conf_process(prog.station, file_name);
    print_conf_result(prog.out, file_name, result);
    if (result.code != 0) {
        std::fprintf(prog.out, "\a\aError: Configuration processing failed\n");
        command_failed(prog, status_compile, "the Configuration did not compile");
    }
}

void dconfigure_command(program& prog, command_line&) { config_display(prog.out, prog.station, prog.rules); }

void rules_command(program& prog, command_line& args)
{
    const char* file_name = take_file_name(prog, args);
    if (file_name == nullptr)
        return;
    const rules_result result = rules_process(prog.rules, file_name);
    print_rules_result(prog.out, file_name, result, prog.rules);
    if (result.code != 0) {
        std::fprintf(prog.out, "\a\aError: Rule processing failed\n");
        command_failed(prog, status_compile, "the Rules did not compile");
    }
}

void drules_command(program& prog, command_line&) { rules_display(prog.out, prog.rules); }

void angles_command(program& prog, command_line&)
{
    std::fputs(angles_help, prog.out);
    std::fputs("\n", prog.out);
}
