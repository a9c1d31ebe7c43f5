#include "console/file_commands.h"

#include <cstdio>

#include "angles/angles.h"
#include "config/config.h"
#include "console/file_displays.h"
#include "console/file_messages.h"
#include "rules/rules.h"

namespace {

const char* const no_file_name = "missing argument: file_name";

}  // namespace

command_outcome configure_command(program& prog, command_line& args)
{
    const char* file_name = next_word(args, file_name_separators);
    if (file_name == nullptr)
        return refuse(prog.out, status_usage, no_file_name);
    const conf_result result = conf_process(prog.station, file_name);
    print_conf_result(prog.out, file_name, result);
    if (result.code != 0) {
        std::fprintf(prog.out, "\a\aError: Configuration processing failed\n");
        return failure(status_compile, "the Configuration did not compile");
    }
    return {};
}

command_outcome dconfigure_command(program& prog, command_line&)
{
    config_display(prog.out, prog.station, prog.rules);
    return {};
}

command_outcome rules_command(program& prog, command_line& args)
{
    const char* file_name = next_word(args, file_name_separators);
    if (file_name == nullptr)
        return refuse(prog.out, status_usage, no_file_name);
    const rules_result result = rules_process(prog.rules, file_name);
    print_rules_result(prog.out, file_name, result, prog.rules);
    if (result.code != 0) {
        std::fprintf(prog.out, "\a\aError: Rule processing failed\n");
        return failure(status_compile, "the Rules did not compile");
    }
    return {};
}

command_outcome drules_command(program& prog, command_line&)
{
    rules_display(prog.out, prog.rules);
    return {};
}

command_outcome angles_command(program& prog, command_line&)
{
    std::fputs(angles_help, prog.out);
    std::fputs("\n", prog.out);
    return {};
}
