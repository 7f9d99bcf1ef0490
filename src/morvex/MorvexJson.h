// A small JSON reader for the description and command texts. Unlike a map it keeps an object's
// members in the order of the text, because a command's items run in that order.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace morvex {

struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };

    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<JsonValue> elements;
    std::vector<std::pair<std::string, JsonValue>> members;
};

// Reads the one JSON value that fills the text (white space around it allowed). False for
// anything else: bad syntax, a truncated text, a number out of the range of a double, nesting
// deeper than a few levels. Numbers are read the same whatever the locale.
bool parseJson(const char* text, size_t length, JsonValue& value);

} // namespace morvex
