/*
 * Turns the text of a data source choice into a kind and device, and uses it to filter or sort the
 * source files. The environment variable carries the choice: applyArguments writes it, and current
 * reads it afresh on each call, so arguments must be applied before the first source is looked up.
 */
#include "DataSourceChoice.h"

#include <QFileInfo>

#include <atomic>
#include <cstdio>

namespace {

const char kUsage[] = "--data-source takes virtual, sane or sane:DEVICE";

}  // namespace

bool DataSourceChoice::parse(const QString& text, DataSourceChoice* choice)
{
    DataSourceChoice c;
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        c.kind = Automatic;
    } else if (t == QLatin1String("virtual")) {
        c.kind = Virtual;
    } else if (t == QLatin1String("sane")) {
        c.kind = Sane;
    } else if (t.startsWith(QLatin1String("sane:")) && t.size() > 5) {
        // "sane:test:0" gives the device "test:0", since only the first five characters are cut; a
        // bare "sane:" is refused by the size test.
        c.kind = Sane;
        c.device = t.mid(5);
    } else {
        return false;
    }
    if (choice)
        *choice = c;
    return true;
}

DataSourceChoice DataSourceChoice::current()
{
    const QString text = qEnvironmentVariable(VYN_DATA_SOURCE_ENV);
    DataSourceChoice c;
    // parse writes to c only on success, so a refused text leaves the default, Automatic.
    if (!parse(text, &c)) {
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            std::fprintf(stderr, "Vynalis: %s=%s is not a data source (%s); choosing by itself\n",
                         VYN_DATA_SOURCE_ENV, qPrintable(text), kUsage);
    }
    return c;
}

bool DataSourceChoice::applyArguments(const QStringList& arguments, QString* error)
{
    const QString option = QStringLiteral("--data-source");
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        QString value;
        if (a == option) {
            if (i + 1 >= arguments.size()) {
                if (error)
                    *error = QString::fromLatin1(kUsage);
                return false;
            }
            value = arguments.at(++i);
        } else if (a.startsWith(option + QLatin1Char('='))) {
            value = a.mid(option.size() + 1);
        } else {
            continue;
        }
        // parse takes an empty text as automatic, so "--data-source=" has to be refused here.
        if (value.isEmpty() || !parse(value, nullptr)) {
            if (error)
                *error = QStringLiteral("%1, not \"%2\"").arg(QString::fromLatin1(kUsage), value);
            return false;
        }
        // Each valid option overwrites the one before, so the last wins.
        qputenv(VYN_DATA_SOURCE_ENV, value.toLocal8Bit());
    }
    return true;
}

QStringList DataSourceChoice::order(const QStringList& files) const
{
    const QString sane = QString::fromLatin1(kSaneFileName);
    const QString virt = QString::fromLatin1(kVirtualFileName);
    QStringList first, rest;
    for (const QString& f : files) {
        const QString name = QFileInfo(f).fileName();
        switch (kind) {
        case Virtual:
            if (name == virt)
                first << f;
            break;
        case Sane:
            if (name == sane)
                first << f;
            break;
        // Alpha.ds, VynalisSaneSource.ds, VynalisVirtualScanner.ds come out as
        // VynalisSaneSource.ds, Alpha.ds, VynalisVirtualScanner.ds.
        case Automatic:
            (name == sane ? first : rest) << f;
            break;
        }
    }
    return first + rest;
}
