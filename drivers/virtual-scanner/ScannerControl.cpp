/*
 * Turns the JSON control file into a ScannerControl value. read finds the file through path, loads
 * it with a size limit and hands the bytes to fromJson, which starts from the defaults and
 * overwrites just the fields whose key holds a usable value. Counts and delays are clamped before
 * they are narrowed to int. Faults end as a warning, so the caller gets a usable object in each
 * case.
 */
#include "ScannerControl.h"

#include "FileIO.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cmath>
#include <limits>
#include <mutex>

namespace {

// The TooLarge warning in read names this limit in words, so the two have to change together.
constexpr qint64 kMaxControlBytes = 1 << 20;
// Upper limit for both page_delay_ms and close_delay_ms, one minute.
constexpr int kMaxPageDelayMs = 60000;

// Accepts a JSON number or a string holding one. On false *out is left untouched, so callers can
// share one variable. Fractions are cut toward zero: 2.9 gives 2.
bool readInt(const QJsonObject& o, const char* key, qint64* out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isDouble()) {
        // Saturated: a double beyond the 64-bit range has no integer to become (casting it is
        // undefined), and a number that large asks for as much as the key allows.
        const double d = v.toDouble();
        // NaN fails both range comparisons below and would otherwise reach the cast.
        if (std::isnan(d))
            return false;
        // 2^63 is exact as a double while the largest qint64 is not, hence >= on the upper side;
        // -2^63 itself still fits, hence < on the lower.
        constexpr double kTwoTo63 = 9223372036854775808.0;
        *out = d >= kTwoTo63 ? std::numeric_limits<qint64>::max()
               : d < -kTwoTo63 ? std::numeric_limits<qint64>::min()
                               : qint64(d);
        return true;
    }
    if (v.isString()) {
        // JSON has no hex numbers; people write capability codes as "0x8034".
        bool ok = false;
        // Base 0 lets the prefix decide: "0x8034" gives 32820, "12" gives 12, and a leading zero
        // means octal, so "010" gives 8.
        const qint64 n = v.toString().trimmed().toLongLong(&ok, 0);
        if (ok)
            *out = n;
        return ok;
    }
    return false;
}

// Compares with the last message only: a fault that persists over many reads is printed once, and
// again if another one came in between.
void warnOnce(const QString& file, const QString& why)
{
    static std::mutex lock;
    static QString last;
    const QString message = file + QStringLiteral(": ") + why;
    std::lock_guard<std::mutex> g(lock);
    if (message == last)
        return;
    last = message;
    qWarning("Vynalis Virtual Scanner: control file %s", qPrintable(message));
}

}  // namespace

QString ScannerControl::path()
{
    const QString explicitPath = qEnvironmentVariable("VYNALIS_VSCANNER_CONTROL");
    if (!explicitPath.isEmpty())
        return explicitPath;
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) {
        // Asked once: the agent reads the file twice a second, and each asking warns anew
        // that the variable is not set.
        static const QString fallback = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        runtime = fallback;
    }
    return QDir(runtime).filePath(QStringLiteral("vynalis/virtual-scanner.json"));
}

ScannerControl ScannerControl::read()
{
    const QString file = path();
    fileio::ReadFault fault = fileio::ReadFault::None;
    QString why;
    // Read by the agent's main thread too: a pipe or a device in the file's place must
    // neither block it nor feed it without end.
    const std::optional<QByteArray> json = fileio::readRegularFile(file, kMaxControlBytes, &fault, &why);
    if (!json) {
        switch (fault) {
        // Having no control file is a normal case and gives no warning.
        case fileio::ReadFault::Missing:
            break;
        case fileio::ReadFault::NotRegular:
            warnOnce(file, QStringLiteral("is not a regular file; using the defaults"));
            break;
        case fileio::ReadFault::TooLarge:
            warnOnce(file, QStringLiteral("is larger than 1 MiB; using the defaults"));
            break;
        default:
            warnOnce(file, why);
            break;
        }
        return ScannerControl();
    }
    QString error;
    ScannerControl c = fromJson(*json, &error);
    if (!error.isEmpty())
        warnOnce(file, error);
    return c;
}

ScannerControl ScannerControl::fromJson(const QByteArray& json, QString* error)
{
    ScannerControl c;
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    // Valid JSON with an array at the top is refused too, with its own message.
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = pe.error != QJsonParseError::NoError
                         ? QStringLiteral("is not valid JSON (%1 at %2); using the defaults")
                               .arg(pe.errorString())
                               .arg(pe.offset)
                         : QStringLiteral("does not hold a JSON object; using the defaults");
        return c;
    }
    const QJsonObject o = doc.object();
    qint64 n = 0;

    // Tested for its type first, because toBool on a string or number would give false and unplug
    // the scanner.
    if (o.value(QLatin1String("connected")).isBool())
        c.connected = o.value(QLatin1String("connected")).toBool();
    const QJsonObject press = o.value(QLatin1String("press")).toObject();
    qint64 seq = 0;
    // A press counts only with its "seq"; "bits" alone is ignored. A missing or wrong "press"
    // yields an empty object, in which no seq is found.
    if (readInt(press, "seq", &seq)) {
        c.hasPress = true;
        c.pressSeq = seq;
        if (readInt(press, "bits", &n))
            c.pressBits = quint32(n);
    }
    if (readInt(o, "sheets", &n)) {
        c.sheets = int(qBound(qint64(0), n, qint64(100000)));
        // Tells an explicit 3 from the default 3, which matters when an image folder sets the
        // number of pages.
        c.sheetsGiven = true;
    }
    if (o.value(QLatin1String("images")).isString())
        c.images = o.value(QLatin1String("images")).toString();
    // Pages count from 1, so 0 means no jam.
    if (readInt(o, "jam_at_page", &n))
        c.jamAtPage = int(qBound(qint64(0), n, qint64(1000000)));
    if (readInt(o, "cover_open_after_page", &n))
        c.coverOpenAfterPage = int(qBound(qint64(0), n, qint64(1000000)));
    if (o.value(QLatin1String("offline")).isBool())
        c.offline = o.value(QLatin1String("offline")).toBool();
    for (const QJsonValue& v : o.value(QLatin1String("refuse_capabilities")).toArray()) {
        // Wrapped in an object so that readInt takes numbers and "0x…" strings alike; an entry it
        // cannot read is skipped.
        QJsonObject one{{QStringLiteral("v"), v}};
        if (readInt(one, "v", &n))
            c.refuseCapabilities.insert(int(n));
    }
    if (readInt(o, "page_delay_ms", &n))
        c.pageDelayMs = int(qBound(qint64(0), n, qint64(kMaxPageDelayMs)));
    if (readInt(o, "close_delay_ms", &n))
        c.closeDelayMs = int(qBound(qint64(0), n, qint64(kMaxPageDelayMs)));
    const QString answer = o.value(QLatin1String("dialog_answer")).toString();
    // Any other word leaves the answer empty, and the dialog then waits for a person.
    if (answer == QLatin1String("ok") || answer == QLatin1String("cancel"))
        c.dialogAnswer = answer;
    if (o.value(QLatin1String("message_answer")).toString() == QLatin1String("ok"))
        c.messageAnswer = QStringLiteral("ok");
    if (o.value(QLatin1String("log")).isString())
        c.log = o.value(QLatin1String("log")).toString();
    return c;
}
