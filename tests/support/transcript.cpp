#include "tests/support/transcript.h"

#include "tests/support/wine.h"

std::string expected_summary(const std::string& rates_line)
{
    return "\n\t\tCommand Summary:\n"
           "Command    Arguments            Comments\n"
           "help                            Displays this summary (alias ?)\n"
           ".                               Repeats the previous command\n"
           "angles                          Displays the Angles format used for Lat and Lon\n"
           "baud       baud                 Changes the baud rates on host and Tarnwicket\n"
           "\t\t\t\tonce connected. Default [ ]\n"
           "           Valid Baud Rates:\t" + rates_line + "\n\n"
           "configure  file_name            Reads a Configuration file\n"
           "dconfigure                      Displays the Configuration\n"
           "rules      file_name            Reads a Rules file\n"
           "drules                          Displays the Rules\n"
           "connect    com_port [baud]      Connect to Tarnwicket at optional baud\n"
           "\t\t\t\t(8 bits No Parity 1 Stop)\n"
           "disconnect                      Disconnect from the Tarnwicket\n"
           "download                        Download Configuration and Rules to Tarnwicket\n"
           "firmware   com_port file_name   Update Tarnwicket firmware from firmware file\n"
           "serialtest iterations           Serial data test for the specified iterations\n"
           "exit                            Exits this program (aliases quit, x)\n";
}

std::string expected_startup()
{
    return "Tarnwicket PC Host V-Hold Utility Version 2.2b\n"
           "Maintained by the Tarnwicket host utility developers\n" +
           expected_summary() + "\n";
}

process_result run_tarnwicket(const std::string& input, const std::string& cwd,
                              const std::vector<std::string>& env)
{
    process_options opt;
    opt.stdin_text = input;
    opt.cwd = cwd;
    opt.env = tarnwicket_env();
    opt.env.insert(opt.env.end(), env.begin(), env.end());
    return run_process(tarnwicket_command(), opt);
}
