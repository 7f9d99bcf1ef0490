// Property-list values held in QVariant: bool, qint64, double, QString, QByteArray,
// QDateTime, QVariantList, QVariantMap. Typed readers treat a value of the wrong kind as missing.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace plist {

enum class Kind { None, Bool, Integer, Real, String, Data, Date, Array, Dict };

Kind kindOf(const QVariant& v);
bool isNumber(const QVariant& v);  // bool, integer or real: interchangeable as numbers

// Numbers convert among each other as NSNumber does; any other kind is "missing".
std::optional<qint64> toInt(const QVariant& v);
std::optional<double> toReal(const QVariant& v);
std::optional<bool> toBool(const QVariant& v);

bool readBool(const QVariantMap& d, const QString& key, bool def);
qint64 readInt(const QVariantMap& d, const QString& key, qint64 def);
double readReal(const QVariantMap& d, const QString& key, double def);
QString readString(const QVariantMap& d, const QString& key, const QString& def = QString());
QByteArray readData(const QVariantMap& d, const QString& key, const QByteArray& def = QByteArray());
std::optional<QVariantList> readArray(const QVariantMap& d, const QString& key);
std::optional<QVariantMap> readDict(const QVariantMap& d, const QString& key);

// Makers that pin the kind (QVariant(int) would otherwise be a 32-bit int).
inline QVariant intValue(qint64 v) { return QVariant::fromValue<qint64>(v); }
inline QVariant realValue(double v) { return QVariant::fromValue<double>(v); }
inline QVariant boolValue(bool v) { return QVariant::fromValue<bool>(v); }

// Deep equality that keeps bool, integer and real apart only where the kinds differ
// in meaning: numbers compare by value.
bool equal(const QVariant& a, const QVariant& b);

}  // namespace plist
