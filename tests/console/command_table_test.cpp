// The command table as the interpreter reads it: which row a typed word
// selects, and which word of a line lies beyond what its command takes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "console/interpreter.h"

namespace {

std::string selected(const char* word)
{
    const prefix_match<command_entry> m = find_command(word);
    switch (m.outcome) {
    case match_outcome::unique:
        return m.row->name;
    case match_outcome::ambiguous:
        return "(ambiguous)";
    case match_outcome::none:
        return "(none)";
    }
    return "";
}

// The shortest word of every command of the first table, as operators'
// notes and scripts have them: each, and every longer prefix of its command,
// selects that command whatever was added to the table since.
TEST(command_table, first_tables_shortest_words_select_their_commands)
{
    const struct {
        const char* shortest;
        const char* command;
    } first_table[] = {
        {"h", "help"},        {"?", "?"},         {".", "."},         {"a", "angles"},
        {"b", "baud"},        {"conf", "configure"}, {"dc", "dconfigure"}, {"r", "rules"},
        {"dr", "drules"},     {"conn", "connect"}, {"di", "disconnect"}, {"do", "download"},
        {"f", "firmware"},    {"s", "serialtest"}, {"e", "exit"},       {"q", "quit"},
        {"x", "x"},
    };
    for (const auto& row : first_table) {
        for (size_t n = std::strlen(row.shortest); n <= std::strlen(row.command); n++) {
            const std::string word(row.command, n);
            EXPECT_EQ(selected(word.c_str()), row.command) << word;
        }
        // Upper case alike.
        std::string upper = row.shortest;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(selected(upper.c_str()), row.command) << upper;
    }
    for (const char* ambiguous : {"c", "co", "con", "d"})
        EXPECT_EQ(selected(ambiguous), "(ambiguous)") << ambiguous;
}

// The commands added since take what the first table leaves.
TEST(command_table, later_commands_take_only_words_the_first_table_leaves)
{
    const struct {
        const char* word;
        const char* command;
    } later[] = {{"st", "station"}, {"STAT", "station"}, {"p", "ports"}, {"m", "map"}, {"se", "serialtest"},
                 {"stations", "(none)"}, {"z", "(none)"}};
    for (const auto& row : later)
        EXPECT_EQ(selected(row.word), row.command) << row.word;
}

// Only the first table's rows are marked as such: the rows added later must
// not take the first table's words.
TEST(command_table, only_the_first_tables_rows_are_marked_first)
{
    int first = 0;
    for (const command_entry& row : command_table) {
        const bool added = std::strcmp(row.name, "map") == 0 || std::strcmp(row.name, "ports") == 0 ||
                           std::strcmp(row.name, "station") == 0;
        EXPECT_EQ(row.first_table, !added) << row.name;
        first += row.first_table ? 1 : 0;
    }
    EXPECT_EQ(first, 17);
}

// The word after a command's last argument, split as its handler splits its
// arguments: a file name may hold blanks, a quoted port may too.
TEST(command_table, the_word_beyond_a_commands_arguments)
{
    const struct {
        const char* line;
        const char* extra;  // nullptr: none
    } cases[] = {
        {"help", nullptr},
        {"help # note", "#"},
        {"disconnect now", "now"},
        {"connect com1", nullptr},
        {"connect com1 auto", nullptr},
        {"connect com1 57600 9600", "9600"},
        {"connect,com1,,9600,x", "x"},
        {"connect \"/dev/my port\" 9600", nullptr},
        {"connect \"/dev/my port\" 9600 x", "x"},
        {"baud 9600 extra", "extra"},
        {"serialtest 1 2", "2"},
        {"configure my station.cfg", nullptr},
        {"configure a.cfg, extra", "extra"},
        {"rules a.rules\textra words", "extra"},
        {"map m.svg,x", "x"},
        {"firmware com1 fw file.hex", nullptr},
        {"firmware com1 fw.hex,x", "x"},
        {"station", nullptr},
        {"station com1 diff", nullptr},
        {"station com1 diff x", "x"},
        {"station diff", nullptr},
        {"exit now", "now"},
    };
    for (const auto& c : cases) {
        command_line cl;
        set_command_line(cl, c.line);
        const char* word = next_word(cl, word_separators);
        ASSERT_NE(word, nullptr) << c.line;
        const prefix_match<command_entry> m = find_command(word);
        ASSERT_EQ(m.outcome, match_outcome::unique) << c.line;
        command_line scratch;
        const char* extra = unexpected_word(*m.row, cl, scratch);
        EXPECT_EQ(extra == nullptr ? std::string("(none)") : std::string(extra),
                  c.extra == nullptr ? std::string("(none)") : std::string(c.extra))
            << c.line;
        // The handler still finds its words where they were.
        command_line again;
        set_command_line(again, c.line);
        next_word(again, word_separators);
        EXPECT_EQ(cl.next, again.next) << c.line;
    }
}

}  // namespace
