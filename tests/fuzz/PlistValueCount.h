// What a decoded property-list value holds, for targets that write it again.
#pragma once

#include "PlistValue.h"

// Values in v, counted up to about cap. References let a small binary input stand for
// 200,000 values, whose round trip takes seconds under the sanitizers and shows nothing a
// smaller one does not.
inline int plistValuesIn(const QVariant &v, int cap)
{
    int n = 1;
    if (plist::kindOf(v) == plist::Kind::Array) {
        for (const QVariant &item : v.toList())
            if ((n += plistValuesIn(item, cap - n)) >= cap)
                break;
    } else if (plist::kindOf(v) == plist::Kind::Dict) {
        const QVariantMap map = v.toMap();
        for (auto it = map.constBegin(); it != map.constEnd() && n < cap; ++it)
            n += 1 + plistValuesIn(*it, cap - n);
    }
    return n;
}

constexpr int kRoundTripValues = 10000;
