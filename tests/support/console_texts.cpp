/*
 * Builds the console texts that vary with a rate, a port or a count from the literal pieces in
 * console_texts.h, so connected() and expected_session() share one wording with every test that
 * checks them.
 */
#include "tests/support/console_texts.h"

#include "tests/support/transcript.h"

std::string rate_changed(int rate)
{
    const std::string r = std::to_string(rate);
    return "Connecting at " + r + "...\n\aConnected at " + r + "\n";
}

std::string connected(int rate)
{
    return rate_changed(rate) + version_line;
}

std::string still_at(int rate, int found, const std::string& port)
{
    const std::string r = std::to_string(rate);
    return "The Tarnwicket now listens at " + r + " baud, not " + std::to_string(found) + ": next time connect " +
           port + " " + r + "\n";
}

std::string test_chars(int iterations)
{
    std::string one;
    // One round runs '@' through '~' inclusive, 63 characters, so test_chars(2) is 126.
    for (char c = '@'; c <= '~'; c++)
        one += c;
    std::string all;
    for (int i = 0; i < iterations; i++)
        all += one;
    return all;
}

std::string expected_session(const std::vector<std::string>& outputs)
{
    std::string s = expected_startup();
    // Each output follows its prompt, and the run ends at a final prompt plus newline: two outputs
    // give startup, prompt, o1, prompt, o2, prompt, "\n".
    for (const std::string& o : outputs)
        s += prompt + o;
    return s + prompt + "\n";
}
