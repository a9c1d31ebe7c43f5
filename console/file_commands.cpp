/*
 * Runs the operator commands that compile and show the configuration and rules files, plus the
 * angles help. configure and rules compile a file into prog.station or prog.rules and keep its
 * name as the current file unless it could not be read. They then print the result and add up its
 * warnings, plus those of warn_far_rules once both files have compiled. Under --strict they
 * finally mark a compile that warned as failed. The display commands only print the state the
 * compiles left.
 */
#include "console/file_commands.h"

#include <cstdio>

#include "angles/angles.h"
#include "config/config.h"
#include "console/file_displays.h"
#include "console/file_messages.h"
#include "console/map_command.h"
#include "rules/rules.h"

namespace {

// Shared by configure and rules when the operator gave no file name.
const char* const no_file_name = "missing argument: file_name";

// With --strict a compile that warned fails as one with a faulty line does:
// its flag makes a batch download refuse to send anything.
command_outcome fail_when_strict(program& prog, int warnings, bool& compile_failed, const char* what)
{
    // Without --strict, or with no warnings, the outcome is empty and compile_failed is left as it
    // was.
    if (!prog.strict || warnings == 0)
        return {};
    // The flag is taken by reference so the same helper marks either prog.station or prog.rules as
    // failed.
    compile_failed = true;
    std::fprintf(prog.out, "\a\aError: %s processing failed: --strict takes a warning for an error\n", what);
    return failure(status_compile, "a warning, with --strict");
}

}  // namespace

command_outcome configure_command(program& prog, command_line& args)
{
    const char* file_name = next_word(args, file_name_separators);
    if (file_name == nullptr)
        return refuse(prog.out, status_usage, no_file_name);
    const conf_result result = conf_process(prog.station, file_name);
    // The name is kept only when the file was read, so a file that failed to open leaves the
    // previous name in place; a file that was read but failed to compile is still recorded.
    if (!prog.station.last_file_unread)
        prog.config_file = file_name;
    print_conf_result(prog.out, file_name, result);
    if (result.code != 0) {
        std::fprintf(prog.out, "\a\aError: Configuration processing failed\n");
        return failure(status_compile, "the Configuration did not compile");
    }
    int warnings = static_cast<int>(result.warnings.size());
    // The cross-file check runs from whichever of configure and rules comes second, once both are
    // compiled. For example, 2 compile warnings and 1 from warn_far_rules give 3, which fails
    // under --strict.
    if (prog.rules.rules_processed)
        warnings += warn_far_rules(prog.out, prog.station, prog.rules, prog.rules_file);
    return fail_when_strict(prog, warnings, prog.station.last_compile_failed, "Configuration");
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
    if (!prog.rules.last_file_unread)
        prog.rules_file = file_name;
    print_rules_result(prog.out, file_name, result, prog.rules);
    if (result.code != 0) {
        std::fprintf(prog.out, "\a\aError: Rule processing failed\n");
        return failure(status_compile, "the Rules did not compile");
    }
    int warnings = static_cast<int>(result.warnings.size());
    if (prog.station.config_processed)
        warnings += warn_far_rules(prog.out, prog.station, prog.rules, prog.rules_file);
    return fail_when_strict(prog, warnings, prog.rules.last_compile_failed, "Rule");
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
