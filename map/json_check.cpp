/*
 * Decides whether a text is a single strict JSON value that is an object whose one top-level
 * "type" member is the string "FeatureCollection". The reader makes one forward pass with a
 * cursor, keeping a stack of open brackets instead of recursing. whole() alternates between
 * reading a value and reading what follows it: a comma, a member name with its colon, or a closing
 * bracket. Only strings at depth one are decoded, so a top-level "type" can be counted and its
 * value captured, while deeper strings are just validated. geojson_replaceable accepts blank text,
 * refuses oversized text, and otherwise needs a successful read that meets those conditions.
 */
#include "map/json_check.h"

#include <vector>

#include "common/json_text.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Adds code point `cp` to `out` as UTF-8 (a lone surrogate from a \u escape
// as its three bytes: the grammar allows it, and it never spells "type").
void put_utf8(std::string& out, unsigned cp)
{
    // The branch is picked by how many payload bits the code point needs. For example, 0xE9 gives
    // 0xC0|(0xE9>>6)=0xC3, then 0x80|0x29=0xA9.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

class reader {
public:
    explicit reader(const std::string& s) : s_(s) {}

    // Reads the whole text; `type` gets the top-level "type" string and
    // `types` counts the top-level "type" members.
    bool whole(std::string& type, int& types, bool& object)
    {
        // A text shorter than three bytes simply fails the comparison, so no out-of-range read
        // happens here.
        if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0)
            at_ = 3;
        std::vector<char> open;  // '{' or '[' of every enclosing value
        bool is_type = false;    // the value about to be read is the top-level "type"
        types = 0;
        object = false;
        for (;;) {
            // A value.
            blanks();
            if (at_ == s_.size())
                return false;
            const char c = s_[at_];
            // The flag is taken and cleared before the value is read. So only the value right
            // after a top-level "type": is captured, and strings inside a container opened there
            // are not.
            const bool value_is_type = is_type;
            is_type = false;
            bool done = true;  // the value ended here
            if (c == '{' || c == '[') {
                if (open.empty())
                    object = c == '{';
                open.push_back(c);
                at_++;
                blanks();
                const char close = c == '{' ? '}' : ']';
                if (at_ < s_.size() && s_[at_] == close) {
                    open.pop_back();
                    at_++;
                } else {
                    // A non-empty container makes the loop go back for its first value. For an
                    // object, the member name and colon must be read first.
                    done = false;
                    // A size of one means the member belongs to the outermost object. Only those
                    // names are decoded and compared.
                    if (c == '{' && !member_name(open.size() == 1, is_type))
                        return false;
                    if (is_type)
                        types++;
                }
            } else if (c == '"') {
                std::string text;
                if (!string(value_is_type ? &text : nullptr))
                    return false;
                if (value_is_type)
                    type = text;
            } else if (c == '-' || digit(c)) {
                if (!number())
                    return false;
            } else if (!word("true") && !word("false") && !word("null")) {
                return false;
            }
            // A "type" whose value is not a string leaves type empty. For example, {"type": 5}
            // fails the final comparison.
            if (value_is_type && c != '"')
                type.clear();
            if (!done)
                continue;
            // What follows a value: a comma or the end of its container.
            for (;;) {
                blanks();
                // Once the outermost value closes, only blanks may remain, so "{} x" is rejected.
                if (open.empty())
                    return at_ == s_.size();
                if (at_ == s_.size())
                    return false;
                const char next = s_[at_++];
                if (next == ',') {
                    // Inside an object a comma must be followed by another name. Inside an array
                    // the outer loop reads the next value, so "[1,]" fails when ']' matches no
                    // value.
                    if (open.back() == '{') {
                        if (!member_name(open.size() == 1, is_type))
                            return false;
                        if (is_type)
                            types++;
                    }
                    break;
                }
                // A closer that does not match the innermost opener fails, as in "[1}".
                if (next != (open.back() == '{' ? '}' : ']'))
                    return false;
                // After popping, the loop looks again for what follows the container that just
                // closed.
                open.pop_back();
            }
        }
    }

private:
    void blanks()
    {
        while (at_ < s_.size() && blank(s_[at_]))
            at_++;
    }

    bool word(const char* w)
    {
        const std::string text = w;
        // at_ never exceeds s_.size(), so compare is always given a valid position. A partial word
        // such as "tru" at the end fails.
        if (s_.compare(at_, text.size(), text) != 0)
            return false;
        at_ += text.size();
        return true;
    }

    // "name" and its colon; `is_type` says whether it is a top-level "type".
    bool member_name(bool top, bool& is_type)
    {
        blanks();
        std::string name;
        if (at_ == s_.size() || s_[at_] != '"' || !string(top ? &name : nullptr))
            return false;
        blanks();
        if (at_ == s_.size() || s_[at_] != ':')
            return false;
        at_++;
        is_type = top && name == "type";
        return true;
    }

    bool number()
    {
        if (s_[at_] == '-')
            at_++;
        if (at_ == s_.size() || !digit(s_[at_]))
            return false;
        // A leading zero takes one digit only. A further digit such as "01" is then caught by the
        // final check.
        if (s_[at_] == '0')
            at_++;
        else
            while (at_ < s_.size() && digit(s_[at_]))
                at_++;
        if (at_ < s_.size() && s_[at_] == '.') {
            at_++;
            if (at_ == s_.size() || !digit(s_[at_]))
                return false;
            while (at_ < s_.size() && digit(s_[at_]))
                at_++;
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            at_++;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-'))
                at_++;
            if (at_ == s_.size() || !digit(s_[at_]))
                return false;
            while (at_ < s_.size() && digit(s_[at_]))
                at_++;
        }
        // "01", "1x", "1.5.2": a number is followed by no digit or letter.
        return at_ == s_.size() || !(digit(s_[at_]) || s_[at_] == '.' || s_[at_] == 'e' || s_[at_] == 'E');
    }

    // A string from its opening quote; its text, escapes decoded, into
    // `out` when one is given. Bytes must be well-formed UTF-8.
    bool string(std::string* out)
    {
        // at_ points at the opening quote on entry.
        at_++;
        while (at_ < s_.size()) {
            const unsigned char c = static_cast<unsigned char>(s_[at_]);
            if (c == '"') {
                at_++;
                return true;
            }
            // Raw control characters, including a literal newline, must be escaped inside a
            // string.
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (++at_ == s_.size())
                    return false;
                const char e = s_[at_++];
                static const char plain[] = "\"\\/bfnrt";
                static const char meant[] = "\"\\/\b\f\n\r\t";
                // The position of the escape letter in plain picks the decoded character at the
                // same index in meant. For example, 'n' at index 5 gives '\n'.
                const char* which = e != '\0' ? std::char_traits<char>::find(plain, 8, e) : nullptr;
                if (which != nullptr) {
                    if (out != nullptr)
                        *out += meant[which - plain];
                    continue;
                }
                unsigned cp = 0;
                if (e != 'u' || !read_json_escape_code(s_, at_, cp))
                    return false;
                if (out != nullptr)
                    put_utf8(*out, cp);
                continue;
            }
            // Unescaped bytes are validated as a whole UTF-8 sequence and then copied unchanged.
            const size_t n = utf8_length(at_);
            if (n == 0)
                return false;
            if (out != nullptr)
                out->append(s_, at_, n);
            at_ += n;
        }
        return false;
    }

    // The length of the well-formed UTF-8 sequence at `i`, 0 for none: no
    // overlong forms, no surrogates, nothing past U+10FFFF.
    size_t utf8_length(size_t i) const
    {
        const unsigned char c = static_cast<unsigned char>(s_[i]);
        if (c < 0x80)
            return 1;
        size_t n = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        // Lead bytes C0 and C1 could only start overlong forms, so they fall through to the
        // rejecting else. The narrowed ranges for E0, ED, F0 and F4 reject overlong forms,
        // surrogates and code points past U+10FFFF. For example, ED A0 80, which would be U+D800,
        // is refused.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            if (c == 0xE0)
                lo = 0xA0;
            if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F;
        } else {
            return 0;
        }
        // A sequence cut off by the end of the text fails here instead of being read past the end.
        if (i + n > s_.size())
            return 0;
        for (size_t k = 1; k < n; k++) {
            const unsigned char b = static_cast<unsigned char>(s_[i + k]);
            // Only the second byte has the narrowed range; later bytes are ordinary continuation
            // bytes.
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF))
                return 0;
        }
        return n;
    }

    // The reader holds a reference, so the text must outlive it.
    const std::string& s_;
    size_t at_ = 0;
};

}  // namespace

bool geojson_replaceable(const std::string& text)
{
    // Blanks alone (or a byte order mark) count as empty, as for a picture.
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < text.size() && blank(text[i]))
        i++;
    if (i == text.size())
        return true;
    // This size test comes after the blank test, so an oversized file holding only blanks is still
    // replaceable.
    if (text.size() > geojson_check_bytes)
        return false;
    std::string type;
    int types = 0;
    bool object = false;
    // For example, [{"type":"FeatureCollection"}] fails because the outer value is not an object.
    // A text with two top-level "type" members fails because types is 2.
    return reader(text).whole(type, types, object) && object && types == 1 && type == "FeatureCollection";
}
