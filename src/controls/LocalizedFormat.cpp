/*
 * Scans a format once from left to right, copying text and putting arguments in place of
 * placeholders. Inserted arguments are not scanned again, so a percent sign inside one stays as it
 * is. Numbered placeholders do not move the counter of the sequential ones.
 */
#include "LocalizedFormat.h"

#include "Bundle.h"

namespace {

bool isDigit(QChar c)
{
    // ASCII digits only; QChar::isDigit would also accept the digits of other scripts.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Length of a conversion after '%' at text[at] ("d", "ld", "lld", "@", ...), 0 if none.
int conversionLength(const QString& text, qsizetype at)
{
    static const char* const conversions[] = {"lld", "llu", "ld", "lu", "d", "i", "u", "@", "s"};
    for (const char* c : conversions) {
        const QLatin1String conv(c);
        if (text.mid(at, conv.size()) == conv)
            return int(conv.size());
    }
    return 0;
}

}  // namespace

QString LocalizedFormat::fill(const QString& format, const QStringList& args)
{
    QString out;
    out.reserve(format.size());
    int next = 0;  // the next sequential argument
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        // A percent sign at the very end has nothing after it to read, so it is copied as text.
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out += c;
            ++i;
            continue;
        }
        const qsizetype at = i + 1;
        if (format.at(at) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i = at + 1;
            continue;
        }
        // Argument numbers start at 1, so a leading 0 is not taken as one: %05d comes out
        // unchanged.
        if (isDigit(format.at(at)) && format.at(at) != QLatin1Char('0')) {
            qsizetype end = at;
            while (end < format.size() && isDigit(format.at(end)))
                ++end;
            const int number = format.mid(at, end - at).toInt();
            qsizetype after = end;
            if (after < format.size() && format.at(after) == QLatin1Char('$')) {
                const int len = conversionLength(format, after + 1);
                if (len == 0) {  // "%1$" followed by something else: not ours
                    out += c;
                    ++i;
                    continue;
                }
                after += 1 + len;
            }
            // value() gives an empty string outside the list, so %9 with two arguments vanishes. A
            // number too large for int reads as 0 and ends the same way.
            out += args.value(number - 1);
            i = after;
            continue;
        }
        const int len = conversionLength(format, at);
        if (len > 0) {
            // For example, "%2$@ %d" with the arguments a and b gives "b a": the counter still
            // stands at the first argument.
            out += args.value(next++);
            i = at + len;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

QString LocalizedFormat::localized(const QString& key, const QStringList& args)
{
    return fill(VynLocalizedString(key), args);
}
