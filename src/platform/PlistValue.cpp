/*
 * Sorts a QVariant into one property-list kind by its stored type, and builds conversion,
 * dictionary lookup and comparison on that sorting. The dictionary readers find the key first,
 * then convert a number or demand the exact kind, and report a missing key and an unfit value
 * alike. Comparison uses the same kinds and converters, calling itself for nested lists and
 * dictionaries.
 */
#include "PlistValue.h"

#include <cmath>

namespace plist {

// Looks at the stored type only and never tries a conversion, so the text "1" is a String, not a
// number.
Kind kindOf(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool: return Kind::Bool;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: return Kind::Integer;
    case QMetaType::Double:
    case QMetaType::Float: return Kind::Real;
    case QMetaType::QString: return Kind::String;
    case QMetaType::QByteArray: return Kind::Data;
    case QMetaType::QDateTime: return Kind::Date;
    case QMetaType::QVariantList:
    // A string list counts as an Array because toList() turns it into a QVariantList for the
    // readers.
    case QMetaType::QStringList: return Kind::Array;
    case QMetaType::QVariantMap: return Kind::Dict;
    default: return Kind::None;
    }
}

bool isNumber(const QVariant& v)
{
    const Kind k = kindOf(v);
    return k == Kind::Bool || k == Kind::Integer || k == Kind::Real;
}

std::optional<qint64> toInt(const QVariant& v)
{
    switch (kindOf(v)) {
    case Kind::Bool: return v.toBool() ? 1 : 0;
    case Kind::Integer: return v.toLongLong();
    case Kind::Real: {
        const double d = v.toDouble();
        // Casting a double outside the qint64 range is undefined. The bounds sit just inside 2^63
        // (about 9.223e18), so 9.21e18 is refused although it would fit.
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
            return std::nullopt;
        return static_cast<qint64>(d);  // truncates toward zero, as NSNumber does
    }
    default: return std::nullopt;
    }
}

std::optional<double> toReal(const QVariant& v)
{
    switch (kindOf(v)) {
    case Kind::Bool: return v.toBool() ? 1.0 : 0.0;
    case Kind::Integer: return static_cast<double>(v.toLongLong());
    case Kind::Real: return v.toDouble();
    default: return std::nullopt;
    }
}

std::optional<bool> toBool(const QVariant& v)
{
    switch (kindOf(v)) {
    case Kind::Bool: return v.toBool();
    case Kind::Integer: return v.toLongLong() != 0;
    // Tests the real itself, not its truncated value: 0.5 is true here, while toInt gives 0.
    case Kind::Real: return v.toDouble() != 0.0;
    default: return std::nullopt;
    }
}

bool readBool(const QVariantMap& d, const QString& key, bool def)
{
    const auto it = d.constFind(key);
    return it == d.constEnd() ? def : toBool(*it).value_or(def);
}

qint64 readInt(const QVariantMap& d, const QString& key, qint64 def)
{
    const auto it = d.constFind(key);
    // A stored 2.9 reads as 2; the text "5" or a NaN gives def.
    return it == d.constEnd() ? def : toInt(*it).value_or(def);
}

double readReal(const QVariantMap& d, const QString& key, double def)
{
    const auto it = d.constFind(key);
    return it == d.constEnd() ? def : toReal(*it).value_or(def);
}

QString readString(const QVariantMap& d, const QString& key, const QString& def)
{
    const auto it = d.constFind(key);
    // The kind is checked first because toString() would also turn a number into text.
    return (it != d.constEnd() && kindOf(*it) == Kind::String) ? it->toString() : def;
}

QByteArray readData(const QVariantMap& d, const QString& key, const QByteArray& def)
{
    const auto it = d.constFind(key);
    return (it != d.constEnd() && kindOf(*it) == Kind::Data) ? it->toByteArray() : def;
}

std::optional<QVariantList> readArray(const QVariantMap& d, const QString& key)
{
    const auto it = d.constFind(key);
    // An empty stored list still comes back as a list, so callers can tell it from nullopt.
    if (it == d.constEnd() || kindOf(*it) != Kind::Array)
        return std::nullopt;
    return it->toList();
}

std::optional<QVariantMap> readDict(const QVariantMap& d, const QString& key)
{
    const auto it = d.constFind(key);
    if (it == d.constEnd() || kindOf(*it) != Kind::Dict)
        return std::nullopt;
    return it->toMap();
}

bool equal(const QVariant& a, const QVariant& b)
{
    const Kind ka = kindOf(a), kb = kindOf(b);
    if (isNumber(a) && isNumber(b)) {
        // One real makes both sides compare as doubles; through toInt, 2 and 2.5 would both be 2
        // and match.
        if (ka == Kind::Real || kb == Kind::Real)
            return *toReal(a) == *toReal(b);
        return *toInt(a) == *toInt(b);
    }
    if (ka != kb)
        return false;
    switch (ka) {
    case Kind::Array: {
        const QVariantList la = a.toList(), lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (int i = 0; i < la.size(); ++i)
            if (!equal(la[i], lb[i]))
                return false;
        return true;
    }
    case Kind::Dict: {
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        // With equal sizes, finding each key of ma in mb proves the key sets are the same.
        if (ma.size() != mb.size())
            return false;
        for (auto it = ma.constBegin(); it != ma.constEnd(); ++it) {
            const auto jt = mb.constFind(it.key());
            if (jt == mb.constEnd() || !equal(*it, *jt))
                return false;
        }
        return true;
    }
    // Two values of no listed kind match without their contents being compared.
    case Kind::None: return true;
    default: return a == b;
    }
}

}  // namespace plist
