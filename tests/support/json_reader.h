// A JSON value read back from what the program wrote: enough of RFC 8259
// for the GeoJSON writer's output, strict about the syntax so that a broken
// file fails the test.
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// A parsed value. kind says which field holds it, and the other fields keep their defaults, so a
// string value has number 0 and no items.
struct json {
    enum class type { null, boolean, number, string, array, object } kind = type::null;
    double number = 0;
    bool boolean = false;
    std::string text;
    std::vector<json> items;
    // Members are sorted by key. If a key repeats in the input, the last value wins, because
    // value() assigns by key.
    std::map<std::string, json> members;

    // A missing key, or any key on a non-object, returns one shared static null value, so chained
    // lookups such as v["a"]["b"] never throw and never insert.
    const json& operator[](const std::string& key) const
    {
        static const json none;
        const auto it = members.find(key);
        return it == members.end() ? none : it->second;
    }
};

struct json_reader {
    // A reference only: the parsed text must outlive the reader.
    const std::string& s;
    size_t at = 0;
    // Once set it stays set, and it is checked at the end, so later steps may keep consuming input
    // after a failure.
    bool failed = false;

    void blanks()
    {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\t'))
            at++;
    }
    bool take(char ch)
    {
        blanks();
        if (at < s.size() && s[at] == ch) {
            at++;
            return true;
        }
        return false;
    }
    std::string string_value()
    {
        std::string out;
        if (!take('"')) {
            failed = true;
            return out;
        }
        // After a backslash the next character is copied as it is, so an escaped quote does not
        // end the string. A raw character below 0x20 marks failure but is still copied.
        while (at < s.size() && s[at] != '"') {
            if (static_cast<unsigned char>(s[at]) < 0x20)
                failed = true;
            if (s[at] == '\\' && at + 1 < s.size())
                at++;
            out += s[at++];
        }
        // Running off the end without a closing quote fails. at is still advanced one past the
        // end, and parse_json's size check also rejects that.
        if (at == s.size())
            failed = true;
        at++;
        return out;
    }
    json value()
    {
        json v;
        blanks();
        if (at >= s.size()) {
            failed = true;
            return v;
        }
        const char ch = s[at];
        if (ch == '{') {
            v.kind = json::type::object;
            at++;
            if (take('}'))
                return v;
            // Looping stops at the first failure. A trailing comma before '}' makes string_value
            // fail on the brace.
            do {
                const std::string key = string_value();
                if (!take(':'))
                    failed = true;
                v.members[key] = value();
            } while (!failed && take(','));
            if (!take('}'))
                failed = true;
        } else if (ch == '[') {
            v.kind = json::type::array;
            at++;
            if (take(']'))
                return v;
            do
                v.items.push_back(value());
            while (!failed && take(','));
            if (!take(']'))
                failed = true;
        } else if (ch == '"') {
            v.kind = json::type::string;
            v.text = string_value();
        } else if (s.compare(at, 4, "null") == 0) {
            at += 4;
        } else if (s.compare(at, 4, "true") == 0 || s.compare(at, 5, "false") == 0) {
            v.kind = json::type::boolean;
            v.boolean = s[at] == 't';
            at += v.boolean ? 4 : 5;
        } else {
            char* end = nullptr;
            v.kind = json::type::number;
            // end marks where conversion stopped. If nothing was converted, failed is set and at
            // stays where it was.
            v.number = std::strtod(s.c_str() + at, &end);
            if (end == s.c_str() + at)
                failed = true;
            at = static_cast<size_t>(end - s.c_str());
        }
        return v;
    }
};

// Success needs a well-formed value followed by nothing but whitespace, so "1 2" fails. out is
// filled even when parsing fails.
inline bool parse_json(const std::string& text, json& out)
{
    json_reader r{text};
    out = r.value();
    r.blanks();
    return !r.failed && r.at == text.size();
}

