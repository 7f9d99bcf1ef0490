/*
 * Parses JSON text by recursive descent, in one forward pass over a bounded range of bytes.
 * parseJson starts a Reader, whose document() reads one value; objects and arrays call back into
 * readValue for their contents. The methods share the cursor mPos and compare it with mEnd before
 * reading, so the text needs no terminator. A false result passes straight up and ends the parse,
 * with the cursor left wherever the fault was found.
 */
#include "MorvexJson.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace morvex {

namespace {

// Our texts nest two levels; anything far deeper is not ours and must not exhaust the stack.
constexpr int kMaxDepth = 16;

class Reader {
public:
    Reader(const char* text, size_t length) : mPos(text), mEnd(text + length) {}

    bool document(JsonValue& value)
    {
        skipSpace();
        if (!readValue(value, 0))
            return false;
        // Anything but white space after the value is a fault, so a text such as {} {} is refused.
        skipSpace();
        return mPos == mEnd;
    }

private:
    void skipSpace()
    {
        while (mPos != mEnd && (*mPos == ' ' || *mPos == '\t' || *mPos == '\n' || *mPos == '\r'))
            ++mPos;
    }

    // Moves on only when the character matches, so it serves both for required characters and for
    // testing optional ones.
    bool take(char c)
    {
        if (mPos == mEnd || *mPos != c)
            return false;
        ++mPos;
        return true;
    }

    // A mismatch may leave part of the word consumed, which is harmless because the whole parse
    // then fails.
    bool literal(const char* word)
    {
        for (; *word; ++word)
            if (!take(*word))
                return false;
        return true;
    }

    // Chooses by the first character; callers have skipped white space. Depth grows for objects
    // and arrays alone, so plain values inside the deepest container still pass.
    bool readValue(JsonValue& value, int depth)
    {
        if (mPos == mEnd)
            return false;
        switch (*mPos) {
        case '{': return readObject(value, depth + 1);
        case '[': return readArray(value, depth + 1);
        case '"':
            value.type = JsonValue::Type::String;
            return readString(value.string);
        case 't':
            value.type = JsonValue::Type::Bool;
            value.boolean = true;
            return literal("true");
        case 'f':
            value.type = JsonValue::Type::Bool;
            value.boolean = false;
            return literal("false");
        case 'n':
            value.type = JsonValue::Type::Null;
            return literal("null");
        default:
            // Any other character lands here, and readNumber refuses what does not start with a
            // minus sign or a digit.
            value.type = JsonValue::Type::Number;
            return readNumber(value.number);
        }
    }

    bool readObject(JsonValue& value, int depth)
    {
        // The outermost container has depth 1, so 16 nested levels pass and the 17th fails.
        if (depth > kMaxDepth)
            return false;
        value.type = JsonValue::Type::Object;
        ++mPos;
        skipSpace();
        if (take('}'))
            return true;
        // An empty object has been dealt with above, so a member must follow at the start and
        // after each comma. That refuses {"a":1,}.
        for (;;) {
            skipSpace();
            std::pair<std::string, JsonValue> member;
            // readString skips its first byte unseen, so the quote must be confirmed here.
            if (mPos == mEnd || *mPos != '"' || !readString(member.first))
                return false;
            skipSpace();
            if (!take(':'))
                return false;
            skipSpace();
            if (!readValue(member.second, depth))
                return false;
            // Repeated keys are kept in text order; what they mean is left to the reader of the
            // tree.
            value.members.push_back(std::move(member));
            skipSpace();
            if (take('}'))
                return true;
            if (!take(','))
                return false;
        }
    }

    bool readArray(JsonValue& value, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        value.type = JsonValue::Type::Array;
        ++mPos;
        skipSpace();
        if (take(']'))
            return true;
        for (;;) {
            skipSpace();
            JsonValue element;
            // After a comma a closing bracket reaches readValue and fails as a number, so [1,] is
            // refused.
            if (!readValue(element, depth))
                return false;
            value.elements.push_back(std::move(element));
            skipSpace();
            if (take(']'))
                return true;
            if (!take(','))
                return false;
        }
    }

    // Reads exactly four digits, most significant first, in either case.
    bool readHex4(uint32_t& code)
    {
        code = 0;
        for (int i = 0; i < 4; ++i) {
            if (mPos == mEnd)
                return false;
            const char c = *mPos++;
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= uint32_t(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // The first byte tells the length and each later byte carries six bits: 0x20AC becomes E2 82
    // AC. Surrogates must be combined or refused before this call.
    static void appendUtf8(std::string& out, uint32_t code)
    {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }

    bool readString(std::string& out)
    {
        ++mPos; // the opening quote
        for (;;) {
            if (mPos == mEnd)
                return false;
            // Unsigned, because with a signed char the bytes of UTF-8 text from 0x80 up would be
            // negative and fail the control character test below.
            const unsigned char c = static_cast<unsigned char>(*mPos++);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c != '\\') {
                out += char(c);
                continue;
            }
            if (mPos == mEnd)
                return false;
            switch (*mPos++) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t code;
                if (!readHex4(code))
                    return false;
                // A high surrogate must be followed at once by an escaped low one. D83D and DE00
                // give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A low one on its own is refused.
                if (code >= 0xD800 && code <= 0xDBFF) {
                    uint32_t low;
                    if (!take('\\') || !take('u') || !readHex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    return false;
                }
                appendUtf8(out, code);
                break;
            }
            default: return false;
            }
        }
    }

    bool digits()
    {
        const char* start = mPos;
        while (mPos != mEnd && *mPos >= '0' && *mPos <= '9')
            ++mPos;
        // At least one digit is required, which refuses "-", "1." and "1e".
        return mPos != start;
    }

    // The grammar is checked here; from_chars then converts without looking at the locale.
    bool readNumber(double& number)
    {
        const char* start = mPos;
        take('-');
        // A leading zero stands alone: 0.5 passes and 01 fails.
        if (take('0')) {
            if (mPos != mEnd && *mPos >= '0' && *mPos <= '9')
                return false;
        } else if (!digits()) {
            return false;
        }
        if (take('.') && !digits())
            return false;
        if (mPos != mEnd && (*mPos == 'e' || *mPos == 'E')) {
            ++mPos;
            if (!take('+'))
                take('-');
            if (!digits())
                return false;
        }
        const auto converted = std::from_chars(start, mPos, number);
        // The conversion must use up exactly the text checked above. A value too large for a
        // double, such as 1e999, fails here.
        return converted.ec == std::errc() && converted.ptr == mPos && std::isfinite(number);
    }

    const char* mPos;
    const char* mEnd;
};

} // namespace

bool parseJson(const char* text, size_t length, JsonValue& value)
{
    // Clears what an earlier parse left. After a failure the value may hold the part read so far,
    // so callers must go by the result.
    value = JsonValue();
    return text && Reader(text, length).document(value);
}

} // namespace morvex
