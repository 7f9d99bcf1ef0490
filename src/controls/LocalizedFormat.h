// Fills the placeholders of a localized format with our own arguments, so that no text
// from a strings file is ever handed to printf.
#pragma once

#include <QString>
#include <QStringList>

class LocalizedFormat {
public:
    LocalizedFormat() = delete;

    // Replaces the sequential placeholders %d %i %u %ld %lu %lld %llu %@ %s in order,
    // and the positional ones %1$d, %1$@ and %1 by number, with args; "%%" gives "%".
    // A placeholder without an argument becomes empty; all else stays as it is.
    static QString fill(const QString& format, const QStringList& args);
    // The localized text of key, filled.
    static QString localized(const QString& key, const QStringList& args);
};
