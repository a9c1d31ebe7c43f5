#include "console/file_commands.h"

#include <cstdio>

#include "angles/angles.h"
#include "config/config.h"
#include "console/file_displays.h"
#include "console/file_messages.h"
#include "console/map_command.h"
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

// With --strict a compile that warned fails as one with a faulty line does:
// its flag makes a batch download refuse to send anything.
void fail_when_strict(program& prog, int warnings, bool& compile_failed, const char* what)
{
    if (!prog.strict || warnings == 0)
        return;
    compile_failed = true;
    std::fprintf(prog.out, "\a\aError: %s processing failed: --strict takes a warning for an error\n", what);
    command_failed(prog, status_compile, "a warning, with --strict");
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
        return;
    }
    int warnings = static_cast<int>(result.warnings.size());
    if (prog.rules.rules_processed)
        warnings += warn_far_rules(prog.out, prog.station, prog.rules);
    fail_when_strict(prog, warnings, prog.station.last_compile_failed, "Configuration");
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
        return;
    }
    if (prog.station.config_processed)
        fail_when_strict(prog, warn_far_rules(prog.out, prog.station, prog.rules), prog.rules.last_compile_failed,
                         "Rule");
}

void drules_command(program& prog, command_line&) { rules_display(prog.out, prog.rules); }

void angles_command(program& prog, command_line&)
{
    std::fputs(angles_help, prog.out);
    std::fputs("\n", prog.out);
}
