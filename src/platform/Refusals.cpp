/*
 * Counts the asks of each listed purpose against limits read from an environment variable,
 * starting over whenever the variable's text changes.
 */
#include "Refusals.h"

#include <cstdlib>

bool Refusals::refuses(const char* purpose)
{
    const char* text = std::getenv(mVariable);
    if (!text || !*text)
        return false;
    std::lock_guard<std::mutex> lock(mLock);
    if (mText != text)
        parse(text);
    const auto it = mFirstRefused.find(purpose);
    // Unlisted purposes are never counted; with "a@3" two asks pass and the third is refused.
    return it != mFirstRefused.end() && ++mStarts[it->first] >= it->second;
}

void Refusals::parse(const std::string& all)
{
    mText = all;
    mFirstRefused.clear();
    mStarts.clear();
    std::size_t from = 0;
    while (from <= all.size()) {
        std::size_t comma = all.find(',', from);
        if (comma == std::string::npos)
            comma = all.size();
        std::string item = all.substr(from, comma - from);
        from = comma + 1;
        long first = 1;
        const std::size_t at = item.find('@');
        if (at != std::string::npos) {
            first = std::strtol(item.c_str() + at + 1, nullptr, 10);
            item.resize(at);
        }
        // A number below 1, or text that is no number, refuses from the first ask.
        if (!item.empty())
            mFirstRefused[item] = first < 1 ? 1 : first;
    }
}
