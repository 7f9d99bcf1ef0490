// Starts refused on demand, as under an address-space or task limit: the environment
// variable holds "purpose[@n],…", and the n-th ask of a purpose and every later one (all of
// them without @n) are refused, counted from when the setting was made.
#pragma once

#include <map>
#include <mutex>
#include <string>

class Refusals {
public:
    explicit Refusals(const char* variable) : mVariable(variable) {}
    bool refuses(const char* purpose);

private:
    void parse(const std::string& all);

    const char* const mVariable;
    std::string mText;
    std::map<std::string, long> mFirstRefused;
    std::map<std::string, long> mStarts;
    std::mutex mLock;
};
