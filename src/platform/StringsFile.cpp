/*
 * Turns text of "key = value;" entries into a hash. The bytes are first decoded to one QString,
 * then a hand-written parser moves a single index through it, alternating between skipping space
 * or comments and taking tokens. The first syntax error stops the walk, but entries read before it
 * are still returned, so a caller learns of the failure from the error string and not from an
 * empty result.
 */
#include "StringsFile.h"

#include "FileIO.h"

#include <QStringDecoder>

namespace strings {
namespace {

class Parser {
public:
    explicit Parser(const QString& text) : s(text) {}

    QHash<QString, QString> run(QString* error)
    {
        QHash<QString, QString> out;
        for (;;) {
            skipSpace();
            if (atEnd())
                break;
            QString key, value;
            if (!token(&key)) {
                fail(error, "expected a key");
                break;
            }
            skipSpace();
            if (peek() == QLatin1Char(';')) {  // "key"; means the key is its own value
                ++i;
                out.insert(key, key);
                continue;
            }
            if (peek() != QLatin1Char('=')) {
                fail(error, "expected '='");
                break;
            }
            ++i;
            skipSpace();
            if (!token(&value)) {
                fail(error, "expected a value");
                break;
            }
            skipSpace();
            if (peek() != QLatin1Char(';')) {
                fail(error, "expected ';'");
                break;
            }
            ++i;
            // A key that occurs twice keeps its last value.
            out.insert(key, value);
        }
        return out;
    }

private:
    bool atEnd() const { return i >= s.size(); }
    // The null QChar at the end matches none of the expected characters, so a final entry without
    // ';' is reported as an error.
    QChar peek() const { return atEnd() ? QChar() : s[i]; }

    void fail(QString* error, const char* what)
    {
        if (error)
            *error = QStringLiteral("%1 at offset %2").arg(QLatin1String(what)).arg(i);
    }

    void skipSpace()
    {
        while (!atEnd()) {
            if (s[i].isSpace()) {
                ++i;
            } else if (s.mid(i, 2) == QLatin1String("/*")) {
                const qsizetype end = s.indexOf(QLatin1String("*/"), i + 2);
                i = end < 0 ? s.size() : end + 2;
            } else if (s.mid(i, 2) == QLatin1String("//")) {
                const qsizetype end = s.indexOf(QLatin1Char('\n'), i);
                i = end < 0 ? s.size() : end + 1;
            } else {
                break;
            }
        }
    }

    bool token(QString* out)
    {
        if (peek() == QLatin1Char('"'))
            return quoted(out);
        const qsizetype start = i;
        // Slashes belong to bare words, so a//b is one token; comments are recognised only between
        // tokens.
        while (!atEnd() && (s[i].isLetterOrNumber() || QStringLiteral("_.-$:/").contains(s[i])))
            ++i;
        *out = s.mid(start, i - start);
        return i > start;
    }

    // Expects the index on the opening quote, and sets the output only once the closing quote is
    // found.
    bool quoted(QString* out)
    {
        ++i;
        QString v;
        while (!atEnd()) {
            const QChar c = s[i++];
            if (c == QLatin1Char('"')) {
                *out = v;
                return true;
            }
            if (c != QLatin1Char('\\')) {
                v += c;
                continue;
            }
            if (atEnd())
                return false;
            const QChar e = s[i++];
            switch (e.unicode()) {
            case 'n': v += QLatin1Char('\n'); break;
            case 't': v += QLatin1Char('\t'); break;
            case 'r': v += QLatin1Char('\r'); break;
            case 'U':
            case 'u': {
                bool ok = false;
                const uint code = s.mid(i, 4).toUInt(&ok, 16);
                if (!ok)
                    return false;
                i += 4;
                // Each escape adds one UTF-16 unit, so a character beyond U+FFFF takes two escapes
                // in a row, its surrogate pair.
                v += QChar(static_cast<char16_t>(code));
                break;
            }
            default: v += e; break;
            }
        }
        return false;
    }

    const QString& s;
    qsizetype i = 0;
};

}  // namespace

QHash<QString, QString> parse(const QByteArray& bytes, QString* error)
{
    QString text;
    // Without a byte order mark the text is taken as UTF-8.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        auto enc = bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
        QStringDecoder dec(enc);
        text = dec(bytes.mid(2));
    } else {
        text = QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    }
    return Parser(text).run(error);
}

QHash<QString, QString> readFile(const QString& path, QString* error)
{
    const std::optional<QByteArray> bytes = fileio::readRegularFile(path, 8 * 1024 * 1024, nullptr, error);
    if (!bytes)
        return {};
    return parse(*bytes, error);
}

}  // namespace strings
