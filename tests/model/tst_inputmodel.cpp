/*
 * Checks how a scan settings record is initialised, saved to a dictionary or the user defaults,
 * loaded back and copied. A table generated from the record's own field macro pairs each field's
 * key and kind with a setter and getter that work on QVariant, so one loop can drive fields of
 * different C++ types. The helpers in the unnamed namespace supply test values, compare by kind
 * and derive expected keys; the test slots combine them. Many tests follow the same path: set
 * fields, save to a map, build a new record from that map, then compare. The user defaults are
 * shared between tests, so the slots that write there also remove what they wrote.
 */
#include <DeviceType.h>
#include <InputModel.h>
#include <WholeModel.h>

#include <PlistValue.h>
#include <PropertyList.h>
#include <UserDefaults.h>

#include <QtTest>

#include <cmath>
#include <cstring>
#include <functional>

using inputfield::Kind;

namespace {

// Every field of the record's own table, with typed access through its named accessors,
// so that the tests see which member each key really reaches.
struct Field {
    const char* name;
    Kind kind;
    const char* key;
    // Both accessors carry the value as a QVariant, which hides the member's real type;
    // fromVariant narrows on the way in and toVariant widens on the way out.
    std::function<void(InputModel&, const QVariant&)> set;
    std::function<QVariant(const InputModel&)> get;
};

// The integer overloads widen to qint64, so a signed and an unsigned member can be compared
// through one toLongLong call; a quint32 such as 4294967294 stays positive.
QVariant toVariant(bool v) { return QVariant(v); }
QVariant toVariant(qint16 v) { return QVariant(qint64(v)); }
QVariant toVariant(quint16 v) { return QVariant(qint64(v)); }
QVariant toVariant(qint32 v) { return QVariant(qint64(v)); }
QVariant toVariant(quint32 v) { return QVariant(qint64(v)); }
QVariant toVariant(float v) { return QVariant::fromValue<float>(v); }
// An absent value becomes an invalid QVariant, while an empty byte array stays valid. sameValue
// relies on this difference.
QVariant toVariant(const std::optional<QByteArray>& v) { return v ? QVariant(*v) : QVariant(); }

// The primary template has no body, so a field type without a specialisation below fails the build
// instead of being converted by some default.
template <class T> T fromVariant(const QVariant& v);
template <> bool fromVariant<bool>(const QVariant& v) { return v.toBool(); }
template <> qint16 fromVariant<qint16>(const QVariant& v) { return static_cast<qint16>(v.toLongLong()); }
template <> quint16 fromVariant<quint16>(const QVariant& v) { return static_cast<quint16>(v.toLongLong()); }
template <> qint32 fromVariant<qint32>(const QVariant& v) { return static_cast<qint32>(v.toLongLong()); }
template <> quint32 fromVariant<quint32>(const QVariant& v) { return static_cast<quint32>(v.toLongLong()); }
template <> float fromVariant<float>(const QVariant& v) { return v.value<float>(); }
template <> std::optional<QByteArray> fromVariant<std::optional<QByteArray>>(const QVariant& v)
{
    // Mirrors the optional overload of toVariant: an invalid variant means no data, not empty
    // data.
    if (!v.isValid())
        return std::nullopt;
    return v.toByteArray();
}

// The table is built once, on the first call, from the same macro list that defines the record, so
// a new field joins the loops below without further edits. The position in this table also serves
// as the row number that testValue uses to tell fields apart.
const std::vector<Field>& fields()
{
// Each row turns into a name string, a kind, a key and two lambdas without captures. The def
// argument is taken but not used, because initial values are checked separately.
// VYN_INPUT_FIELD_TYPE picks the C++ type for the kind and so selects the fromVariant
// specialisation.
#define FIELD_ROW(name, setter, kind, def, key) \
    {#name, Kind::kind, key, \
     [](InputModel& m, const QVariant& v) { m.setter(fromVariant<VYN_INPUT_FIELD_TYPE(kind)>(v)); }, \
     [](const InputModel& m) { return toVariant(m.name()); }},
    static const std::vector<Field> table = {VYN_INPUT_FIELDS(FIELD_ROW)};
#undef FIELD_ROW
    return table;
}

// Searches linearly by exact name. An unknown name aborts the whole run through qFatal, which does
// not return, so callers need not check for a missing index.
int indexOf(const char* name)
{
    for (int i = 0; i < int(fields().size()); ++i) {
        if (std::strcmp(fields()[i].name, name) == 0)
            return i;
    }
    qFatal("no field %s", name);
}

const Field& field(const char* name)
{
    return fields()[indexOf(name)];
}

// Copies the bytes with memcpy, since reading a float through an integer pointer would be
// undefined behaviour.
quint32 floatBits(float f)
{
    quint32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Compares two variants by the field's kind, not by their variant types, so a value from a getter
// can be checked against one taken from a saved dictionary.
bool sameValue(Kind kind, const QVariant& a, const QVariant& b)
{
    // Comparing bits is stricter than ==: it separates 0.0 from -0.0 and catches a difference in
    // the last digit, and a NaN equals itself when its bits match.
    if (kind == Kind::Float)
        return floatBits(a.value<float>()) == floatBits(b.value<float>());
    // Validity is compared first because toByteArray gives an empty array for an invalid variant,
    // which would make absent data look equal to empty data.
    if (kind == Kind::Data)
        return a.isValid() == b.isValid() && a.toByteArray() == b.toByteArray();
    if (kind == Kind::Bool)
        return a.toBool() == b.toBool();
    return a.toLongLong() == b.toLongLong();
}

// A value of the field's kind that differs from every initial value and tells the
// fields apart (row index i), with the sign and width troubles of its kind.
QVariant testValue(const Field& f, int i)
{
    switch (f.kind) {
    case Kind::Bool: return QVariant(true);
    // Codes from 1000 upwards lie far outside the small sets used elsewhere, so the tests also
    // show that an unknown code is kept. For the colour type, this also avoids 2 and 4, the values
    // that loading may change.
    case Kind::Code: return QVariant(qint64(1000 + i));
    // From -300 downwards, the value needs a sign and more than 8 bits.
    case Kind::Int16: return QVariant(qint64(-(300 + i)));
    // 40000 is above 32767, so passing through a signed 16-bit type would turn it into -25536.
    case Kind::UInt16: return QVariant(qint64(40000 + i));
    // -100000 does not fit in 16 bits, so a narrowing to qint16 on the way would show.
    case Kind::Int32: return QVariant(qint64(-100000 - i));
    // 3000000000 exceeds the signed 32-bit maximum of 2147483647 but fits in a quint32.
    case Kind::UInt32: return QVariant(qint64(3000000000LL + i));
    // Takes the next float above i + 0.3, a value whose last bit matters, so saving it with too
    // few decimal digits would change the bits.
    case Kind::Float: return QVariant::fromValue<float>(std::nextafter(float(i) + 0.3f, 1e9f));
    case Kind::Data: {
        // Curves get 256 bytes, one per 8-bit input level; the other data fields get 66.
        QByteArray bytes(std::strstr(f.name, "CURVE") ? 256 : 66, '\0');
        // Since 7 is odd, j * 7 + i modulo 256 does not repeat within 256 bytes: a curve holds
        // every byte value once, zero included, and i shifts the pattern per field. For i = 3 it
        // starts 3, 10, 17.
        for (int j = 0; j < bytes.size(); ++j)
            bytes[j] = static_cast<char>((j * 7 + i) & 0xFF);
        return QVariant(bytes);
    }
    }
    return QVariant();
}

// The codes and the four sized integer kinds all fall to the default, because a property list has
// a single integer type.
plist::Kind storedKind(Kind kind)
{
    switch (kind) {
    case Kind::Bool: return plist::Kind::Bool;
    case Kind::Float: return plist::Kind::Real;
    case Kind::Data: return plist::Kind::Data;
    default: return plist::Kind::Integer;
    }
}

// Passing a map makes saveInputModel write there; a null pointer would send the values to the user
// defaults instead.
QVariantMap saved(const InputModel& m)
{
    QVariantMap dict;
    m.saveInputModel(&dict);
    return dict;
}

bool equalDicts(const QVariantMap& a, const QVariantMap& b)
{
    // QVariantMap keeps its keys sorted, so comparing the key lists ignores insertion order. Once
    // they match, each lookup in b below is sure to find an entry.
    if (a.keys() != b.keys())
        return false;
    for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
        if (!plist::equal(it.value(), b.value(it.key())))
            return false;
    }
    return true;
}

// Derives a key from the accessor name: a capability prefix is put in capitals, otherwise only the
// first letter is. So cap_XFERCOUNT gives Input_CAP_XFERCOUNTKey and scnStColorType gives
// Input_ScnStColorTypeKey.
QString expectedKey(const QString& name)
{
    for (const char* prefix : {"cap_", "icap_", "ccap_"}) {
        const QString p = QLatin1String(prefix);
        // The match is anchored at the start, so "cap_" does not catch names that begin with
        // "icap_" or "ccap_", and the order of the prefixes does not matter.
        if (name.startsWith(p))
            return QStringLiteral("Input_") + p.toUpper() + name.mid(p.size()) + QStringLiteral("Key");
    }
    return QStringLiteral("Input_") + name.left(1).toUpper() + name.mid(1) + QStringLiteral("Key");
}

}  // namespace

class tst_InputModel : public QObject {
    Q_OBJECT
private slots:
    void fieldTable();
    void initialValues();
    void emptyDictionaryGivesInit();
    void freshPresetKeys();
    void roundTrip_data();
    void roundTrip();
    void conversions_data();
    void conversions();
    void wrongKindsKeepInitialValues();
    void dataStoredUnchanged();
    void skewDetectKey();
    void photoModeAdjustment_data();
    void photoModeAdjustment();
    void copyKeepsValues();
    void userDefaults();
    void throughPropertyListBytes();
    void modelListFromDictList();
    void dictListFromModelList();
    void absentDataKeepsTargetValue();
};

void tst_InputModel::fieldTable()
{
    // Of the 98 fields, 91 are capabilities; the other seven are the five scnSt codes and the two
    // flags. Adding or removing a field means changing these counts and those in freshPresetKeys.
    QCOMPARE(int(fields().size()), 98);
    QCOMPARE(int(InputModel::fieldTable().size()), 98);
    QCOMPARE(int(InputModel::capabilityFieldTable().size()), 91);
    QCOMPARE(QLatin1String(InputModel::capabilityFieldTable().front().name), QLatin1String("cap_XFERCOUNT"));
    QCOMPARE(QLatin1String(InputModel::capabilityFieldTable().back().name), QLatin1String("ccap_QVI_BINIPFILTER"));
    QSet<QString> keys;
    for (const auto& info : InputModel::fieldTable()) {
        const QString name = QLatin1String(info.name);
        const QString key = QLatin1String(info.key);
        keys.insert(key);
        // This key repeats its prefix and breaks the naming rule, so it is spelled out. Stored
        // presets depend on it, and skewDetectKey checks the same spelling on load and save.
        if (name == QLatin1String("ccap_QVI_SKEWDETECT"))
            QCOMPARE(key, QStringLiteral("Input_CCAP_CCAP_QVI_SKEWDETECTKey"));
        else
            QCOMPARE(key, expectedKey(name));
    }
    // A set drops duplicates, so a size of 98 proves that no two fields share a key.
    QCOMPARE(keys.size(), 98);
    QVERIFY(!keys.contains(InputModel::IsSelectedKey));
}

void tst_InputModel::initialValues()
{
    InputModel m;
    QCOMPARE(m.scnStColorType(), 1);
    QCOMPARE(m.scnStPaperSizeType(), 0);
    QCOMPARE(m.scnStResolutionType(), 2);
    QCOMPARE(m.scnStReaderSideType(), 0);
    QCOMPARE(m.scnStSkewType(), 1);
    QVERIFY(!m.isRecCharDir());
    QVERIFY(!m.isUseDriverSetting());
    // QCOMPARE needs both sides to have the same type, so the casts also pin down the accessor's
    // return type.
    QCOMPARE(m.cap_XFERCOUNT(), qint16(-1));
    QCOMPARE(m.cap_AUTOFEED(), quint16(1));
    QCOMPARE(m.icap_PIXELTYPE(), quint16(2));
    QCOMPARE(m.icap_XRESOLUTION(), 200.0f);
    QCOMPARE(m.icap_YRESOLUTION(), 200.0f);
    QCOMPARE(m.ccap_QVIM_PAPERSIZE(), -2);
    QCOMPARE(m.ccap_QVI_TEXTENHANCE_BRIGHTNESS(), 128);
    QCOMPARE(m.ccap_QVI_EDGEEMPHASIS(), 3);
    QCOMPARE(m.ccap_QVIM_BLUEGAMMA_Back(), 1.0f);
    QCOMPARE(m.ccap_QVIM_GAMMAMETHOD(), quint32(0));
    QCOMPARE(m.ccap_QVI_ROTATEFEEDINGDIRECTION(), quint16(1));
    QCOMPARE(m.icap_HALFTONES().value_or(QByteArray()), QByteArray("None"));
    // The expected curve is the identity: entry i holds i, from 0 to 255.
    QByteArray ramp(256, '\0');
    for (int i = 0; i < 256; ++i)
        ramp[i] = static_cast<char>(i);
    for (const auto& curve : {m.ccap_QVIM_GRAYCURVE(), m.ccap_QVIM_REDCURVE(), m.ccap_QVIM_GREENCURVE(),
                              m.ccap_QVIM_BLUECURVE(), m.ccap_QVIM_GRAYCURVE_Back(), m.ccap_QVIM_REDCURVE_Back(),
                              m.ccap_QVIM_GREENCURVE_Back(), m.ccap_QVIM_BLUECURVE_Back()})
        QCOMPARE(curve.value_or(QByteArray()), ramp);
    // The three names start absent rather than empty, which is why a fresh save leaves out their
    // keys.
    QVERIFY(!m.ccap_QVIM_CUSTOMPAGESIZENAME());
    QVERIFY(!m.ccap_QVIM_CUSTOMGAMMANAME());
    QVERIFY(!m.ccap_QVIM_FAVORITENAME());
    QVERIFY(m.input_WholeModel());
    QVERIFY(m.wholeModel() == m.input_WholeModel());

    // MakeLinearTable fills a buffer owned by the caller, which must have room for 256 bytes, and
    // returns the number of entries.
    unsigned char table[256];
    QCOMPARE(InputModel::MakeLinearTable(table), 256);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(table), 256), ramp);
}

void tst_InputModel::emptyDictionaryGivesInit()
{
    const InputModel fresh;
    const QVariantMap empty;
    // A pointer to an empty map is not the same as a null pointer: it reads nothing and leaves the
    // initial values, whereas null reads the user defaults.
    const auto loaded = InputModel::initWithInputModelDict(&empty);
    for (const Field& f : fields())
        QVERIFY2(sameValue(f.kind, f.get(*loaded), f.get(fresh)), f.name);
    QVERIFY(!loaded->isSelected());
    QVERIFY(loaded->input_WholeModel()->title().isEmpty());
}

void tst_InputModel::freshPresetKeys()
{
    const QVariantMap dict = saved(InputModel());
    int inputKeys = 0, wholeKeys = 0;
    for (const QString& key : dict.keys()) {
        if (key.startsWith(QLatin1String("Input_")))
            ++inputKeys;
        else if (key.startsWith(QLatin1String("Whole_")))
            ++wholeKeys;
    }
    // 98 fields less the three absent names give 95, and the selection flag makes 96. With the
    // five Whole_ keys the total is 101, which also shows that no key has another prefix.
    QCOMPARE(inputKeys, 96);
    QCOMPARE(wholeKeys, 5);
    QCOMPARE(dict.size(), 101);
    QCOMPARE(plist::kindOf(dict.value(InputModel::IsSelectedKey)), plist::Kind::Bool);
    QVERIFY(!dict.contains(QStringLiteral("Input_CCAP_QVIM_CUSTOMPAGESIZENAMEKey")));
    QVERIFY(!dict.contains(QStringLiteral("Input_CCAP_QVIM_CUSTOMGAMMANAMEKey")));
    QVERIFY(!dict.contains(QStringLiteral("Input_CCAP_QVIM_FAVORITENAMEKey")));
    for (const Field& f : fields()) {
        if (dict.contains(QLatin1String(f.key)))
            QVERIFY2(plist::kindOf(dict.value(QLatin1String(f.key))) == storedKind(f.kind), f.name);
    }
}

void tst_InputModel::roundTrip_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(fields().size()); ++i)
        QTest::newRow(fields()[i].name) << i;
}

// Runs once per field, with the row index choosing both the field and its test value.
void tst_InputModel::roundTrip()
{
    QFETCH(int, index);
    const Field& f = fields()[index];
    const QVariant value = testValue(f, index);

    InputModel m;
    f.set(m, value);
    QVERIFY(sameValue(f.kind, f.get(m), value));

    // Written under its key as a value of its kind.
    const QVariantMap dict = saved(m);
    const QVariant stored = dict.value(QLatin1String(f.key));
    QCOMPARE(plist::kindOf(stored), storedKind(f.kind));
    // The property list stores a double. Widening a float to double is exact, so casting back must
    // restore the same bits.
    if (f.kind == Kind::Float)
        QCOMPARE(floatBits(static_cast<float>(stored.toDouble())), floatBits(value.value<float>()));
    else
        QVERIFY(sameValue(f.kind, stored, value));

    // Read from a dictionary that holds this key alone: only this field changes.
    const QVariantMap single{{QLatin1String(f.key), stored}};
    const auto back = InputModel::initWithInputModelDict(&single);
    QVERIFY(sameValue(f.kind, f.get(*back), value));
    // The expected result is a fresh save with this one key replaced, or added in the case of the
    // three absent names. A key wired to the wrong member, or a load that disturbs a neighbour,
    // would make the dictionaries differ.
    QVariantMap expected = saved(InputModel());
    expected.insert(QLatin1String(f.key), stored);
    QVERIFY(equalDicts(saved(*back), expected));
}

void tst_InputModel::conversions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("expected");
    // 70000 - 65536 = 4464: the stored number is reduced to its low 16 bits, not clamped to 65535.
    QTest::newRow("uint16 keeps low 16 bits") << "cap_AUTOFEED" << QVariant(plist::intValue(70000)) << QVariant(qint64(4464));
    QTest::newRow("uint16 from negative") << "cap_DUPLEXENABLED" << QVariant(plist::intValue(-1)) << QVariant(qint64(65535));
    // 40000 has its top bit set in 16 bits, so as a signed value it reads 40000 - 65536 = -25536.
    QTest::newRow("int16 keeps low 16 bits") << "cap_XFERCOUNT" << QVariant(plist::intValue(40000)) << QVariant(qint64(-25536));
    // 0x100000005 is 2^32 + 5, so dropping the upper half leaves 5.
    QTest::newRow("int32 keeps low 32 bits") << "ccap_QVIM_SCANAREA_X" << QVariant(plist::intValue(0x100000005LL)) << QVariant(qint64(5));
    QTest::newRow("uint32 from negative") << "ccap_QVIM_GAMMAMETHOD" << QVariant(plist::intValue(-2)) << QVariant(qint64(4294967294LL));
    QTest::newRow("code out of its set kept") << "scnStResolutionType" << QVariant(plist::intValue(42)) << QVariant(qint64(42));
    QTest::newRow("code from a real truncates") << "scnStSkewType" << QVariant(plist::realValue(2.9)) << QVariant(qint64(2));
    QTest::newRow("code from a boolean") << "scnStPaperSizeType" << QVariant(plist::boolValue(true)) << QVariant(qint64(1));
    QTest::newRow("float from an integer") << "icap_XRESOLUTION" << QVariant(plist::intValue(300)) << QVariant::fromValue<float>(300.0f);
    QTest::newRow("float from a boolean") << "icap_BRIGHTNESS" << QVariant(plist::boolValue(true)) << QVariant::fromValue<float>(1.0f);
    QTest::newRow("boolean from an integer") << "isRecCharDir" << QVariant(plist::intValue(2)) << QVariant(true);
    QTest::newRow("boolean from zero") << "isUseDriverSetting" << QVariant(plist::realValue(0.0)) << QVariant(false);
    QTest::newRow("real too large for an integer") << "ccap_QVI_DESKEW" << QVariant(plist::realValue(1e300)) << QVariant(qint64(1));
    QTest::newRow("not a number") << "ccap_QVI_PRESCAN" << QVariant(plist::realValue(std::nan(""))) << QVariant(qint64(0));
}

void tst_InputModel::conversions()
{
    QFETCH(QString, name);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, expected);
    const Field& f = field(name.toLatin1().constData());
    const QVariantMap dict{{QLatin1String(f.key), stored}};
    const auto m = InputModel::initWithInputModelDict(&dict);
    QVERIFY2(sameValue(f.kind, f.get(*m), expected), qPrintable(f.get(*m).toString()));
}

void tst_InputModel::wrongKindsKeepInitialValues()
{
    const InputModel fresh;
    // A text such as "12" counts as a wrong kind even though it could be parsed as a number. The
    // invalid QVariant stands in both lists and so reaches fields of every kind.
    const QList<QVariant> wrongForNumbers{QVariant(QStringLiteral("12")), QVariant(QVariantList{plist::intValue(1)}),
                                          QVariant(QVariantMap{{"a", plist::intValue(1)}}), QVariant(QByteArray("\x01")),
                                          QVariant(QDateTime::currentDateTimeUtc()), QVariant()};
    const QList<QVariant> wrongForData{QVariant(QStringLiteral("None")), QVariant(QVariantList{QVariant(QByteArray("x"))}),
                                       plist::intValue(7), QVariant(QVariantMap()), QVariant()};
    for (const QVariant& wrong : wrongForNumbers + wrongForData) {
        QVariantMap dict{{InputModel::IsSelectedKey, wrong}, {WholeModel::TitleKey, wrong}};
        for (const Field& f : fields()) {
            const bool isData = f.kind == Kind::Data;
            // A value goes only to fields whose kind must refuse it; a byte array, for instance,
            // is wrong for numbers but legitimate for a data field.
            if ((isData && wrongForData.contains(wrong)) || (!isData && wrongForNumbers.contains(wrong)))
                dict.insert(QLatin1String(f.key), wrong);
        }
        const auto m = InputModel::initWithInputModelDict(&dict);
        for (const Field& f : fields()) {
            if (dict.contains(QLatin1String(f.key)))
                QVERIFY2(sameValue(f.kind, f.get(*m), f.get(fresh)), f.name);
        }
        // The number 7, taken from the data list, is a valid source for a boolean, so the flag may
        // be set in that case only.
        QVERIFY(!m->isSelected() || plist::isNumber(wrong));
        // A string is the right kind for the title and may be taken over, so the title must stay
        // empty only for the other kinds.
        if (plist::kindOf(wrong) != plist::Kind::String)
            QVERIFY(m->dispTitle().isEmpty());
    }
}

void tst_InputModel::dataStoredUnchanged()
{
    // Data values pass through as stored; their readers check the sizes.
    const QByteArray shortCurve("\x00\x10\x20", 3);
    const QByteArray longName(500, 'n');
    const QVariantMap dict{{"Input_CCAP_QVIM_REDCURVEKey", shortCurve},
                           {"Input_CCAP_QVIM_FAVORITENAMEKey", longName},
                           {"Input_ICAP_HALFTONESKey", QByteArray()}};
    const auto m = InputModel::initWithInputModelDict(&dict);
    QCOMPARE(m->ccap_QVIM_REDCURVE().value_or(QByteArray("?")), shortCurve);
    QCOMPARE(m->ccap_QVIM_FAVORITENAME().value_or(QByteArray()), longName);
    // An empty array that was stored must replace the initial "None" and remain present, so that
    // saving writes its key again.
    QVERIFY(m->icap_HALFTONES().has_value());
    QVERIFY(m->icap_HALFTONES()->isEmpty());
    const QVariantMap again = saved(*m);
    QCOMPARE(again.value("Input_CCAP_QVIM_REDCURVEKey").toByteArray(), shortCurve);
    QVERIFY(again.contains("Input_ICAP_HALFTONESKey"));
}

void tst_InputModel::skewDetectKey()
{
    // The key that the naming rule would give is ignored on load, so the field keeps its initial
    // 0; only the key with the repeated prefix reaches it.
    const QVariantMap plainKey{{"Input_CCAP_QVI_SKEWDETECTKey", plist::intValue(1)}};
    QCOMPARE(InputModel::initWithInputModelDict(&plainKey)->ccap_QVI_SKEWDETECT(), quint16(0));
    const QVariantMap repeatedKey{{"Input_CCAP_CCAP_QVI_SKEWDETECTKey", plist::intValue(1)}};
    QCOMPARE(InputModel::initWithInputModelDict(&repeatedKey)->ccap_QVI_SKEWDETECT(), quint16(1));
    InputModel m;
    m.setCcap_QVI_SKEWDETECT(1);
    const QVariantMap dict = saved(m);
    QCOMPARE(dict.value("Input_CCAP_CCAP_QVI_SKEWDETECTKey").toLongLong(), 1);
    QVERIFY(!dict.contains("Input_CCAP_QVI_SKEWDETECTKey"));
}

void tst_InputModel::photoModeAdjustment_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("withoutPhotoMode");
    QTest::newRow("auto") << 0 << 0;
    QTest::newRow("colour") << 1 << 1;
    // Without photo mode, a photo code falls back to the plain code one below it, 2 to 1 and 4 to
    // 3; the other codes pass through, even 9, which is outside the set.
    QTest::newRow("colour photo") << 2 << 1;
    QTest::newRow("grey") << 3 << 3;
    QTest::newRow("grey photo") << 4 << 3;
    QTest::newRow("black and white") << 5 << 5;
    QTest::newRow("outside the set") << 9 << 9;
}

void tst_InputModel::photoModeAdjustment()
{
    QFETCH(int, stored);
    QFETCH(int, withoutPhotoMode);
    QCOMPARE(InputModel::adjustedColorType(stored, false), withoutPhotoMode);
    QCOMPARE(InputModel::adjustedColorType(stored, true), stored);

    // Loading applies the rule of this build's family.
    const bool photo = DeviceType::isSupportedCAP(DeviceType::CCAP_QVI_PHOTOMODE);
    const QVariantMap dict{{"Input_ScnStColorTypeKey", plist::intValue(stored)}};
    QCOMPARE(InputModel::initWithInputModelDict(&dict)->scnStColorType(), photo ? stored : withoutPhotoMode);
}

void tst_InputModel::copyKeepsValues()
{
    InputModel m;
    for (int i = 0; i < int(fields().size()); ++i)
        fields()[i].set(m, testValue(fields()[i], i));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::black);
    m.setDispImage(image);
    m.setIsSelected(true);
    // Set to 0 so that the 1 expected in the copy can only come from a reset, not from copying.
    m.setPanelSizeType(0);
    m.input_WholeModel()->setTitle(QStringLiteral("Contracts"));
    m.input_WholeModel()->setPanelUseCount(31);

    const auto copy = m.copy();
    for (int i = 0; i < int(fields().size()); ++i)
        QVERIFY2(sameValue(fields()[i].kind, fields()[i].get(*copy), testValue(fields()[i], i)), fields()[i].name);
    // The copy takes the settings and the title but not the passing state: selection, panel size
    // type, image and use count start afresh. It also gets its own WholeModel, so a later title
    // change on one record does not reach the other.
    QVERIFY(!copy->isSelected());
    QCOMPARE(copy->panelSizeType(), 1);
    QVERIFY(copy->dispImage().isNull());
    QVERIFY(copy->input_WholeModel() != m.input_WholeModel());
    QCOMPARE(copy->input_WholeModel()->title(), QStringLiteral("Contracts"));
    QCOMPARE(copy->input_WholeModel()->panelUseCount(), 0);

    // The copy's buffers are its own.
    m.setCcap_QVIM_GRAYCURVE(QByteArray(256, 'x'));
    QCOMPARE(copy->ccap_QVIM_GRAYCURVE().value_or(QByteArray()), testValue(field("ccap_QVIM_GRAYCURVE"), indexOf("ccap_QVIM_GRAYCURVE")).toByteArray());
}

void tst_InputModel::userDefaults()
{
    // Clears values left by earlier runs, which would otherwise be read back along with the ones
    // saved here.
    UserDefaults::standard().removePersistentDomain();
    InputModel m;
    m.setScnStResolutionType(5);
    m.setIcap_YRESOLUTION(299.5f);
    m.setCcap_QVIM_FAVORITENAME(QByteArray(66, '\x02'));
    m.setIsSelected(true);
    m.setDispTitle(QStringLiteral("Stored"));
    m.saveInputModel(nullptr);
    QCOMPARE(UserDefaults::standard().objectForKey("Input_ScnStResolutionTypeKey").toLongLong(), 5);
    QCOMPARE(UserDefaults::standard().objectForKey("Whole_TitleKey").toString(), QStringLiteral("Stored"));

    // Null on load mirrors null on save: both sides use the user defaults, so the two records must
    // produce equal dictionaries.
    const auto back = InputModel::initWithInputModelDict(nullptr);
    QVERIFY(equalDicts(saved(*back), saved(m)));
    UserDefaults::standard().removePersistentDomain();
}

void tst_InputModel::throughPropertyListBytes()
{
    // The stored form read back from property-list bytes keeps every value's bits.
    InputModel m;
    for (int i = 0; i < int(fields().size()); ++i)
        fields()[i].set(m, testValue(fields()[i], i));
    // These extremes must follow the loop, which would overwrite them. 1.0e-38 is also subnormal,
    // being below the smallest normal float of about 1.18e-38, and 3.4028235e38 is the largest
    // finite float.
    m.setIcap_BRIGHTNESS(-1.5e-45f);  // the smallest subnormal
    m.setIcap_CONTRAST(1.0e-38f);
    m.setCcap_QVIM_GRAYGAMMA(3.4028235e38f);
    const auto xml = plist::toXml(saved(m));
    QVERIFY(xml);
    const auto value = plist::fromData(*xml);
    QVERIFY(value);
    const QVariantMap dict = value->toMap();
    const auto back = InputModel::initWithInputModelDict(&dict);
    for (const Field& f : fields())
        QVERIFY2(sameValue(f.kind, f.get(*back), f.get(m)), f.name);
}

void tst_InputModel::modelListFromDictList()
{
    // Anything that is not a list gives an empty result, even a single valid dictionary, which is
    // not treated as a list of one.
    QVERIFY(InputModel::modelListFromDictList(QVariant()).isEmpty());
    QVERIFY(InputModel::modelListFromDictList(QVariant(QVariantMap{{"Whole_TitleKey", "x"}})).isEmpty());
    QVERIFY(InputModel::modelListFromDictList(QVariant(QStringLiteral("list"))).isEmpty());
    QVERIFY(InputModel::modelListFromDictList(QVariant(QVariantList())).isEmpty());

    // An element that is no dictionary reads nothing, not even the user defaults.
    UserDefaults::standard().setObject("Whole_TitleKey", QStringLiteral("from the defaults"));
    const QVariantList list{QVariantMap{{"Whole_TitleKey", "first"}, {"Input_ScnStSkewTypeKey", plist::intValue(2)}},
                            QStringLiteral("junk"), plist::intValue(3),
                            QVariantMap{{"Whole_TitleKey", "last"}}};
    const auto models = InputModel::modelListFromDictList(list);
    // A junk element still yields a record with initial values, so positions in the result match
    // positions in the list.
    QCOMPARE(models.size(), 4);
    QCOMPARE(models[0]->dispTitle(), QStringLiteral("first"));
    QCOMPARE(models[0]->scnStSkewType(), 2);
    QVERIFY(models[1]->dispTitle().isEmpty());
    QVERIFY(models[2]->dispTitle().isEmpty());
    QCOMPARE(models[3]->dispTitle(), QStringLiteral("last"));
    QCOMPARE(models[3]->scnStSkewType(), 1);
    UserDefaults::standard().removeObject("Whole_TitleKey");
}

void tst_InputModel::dictListFromModelList()
{
    auto a = std::make_shared<InputModel>();
    a->setDispTitle(QStringLiteral("A"));
    a->setScnStColorType(5);
    auto b = std::make_shared<InputModel>();
    b->setDispTitle(QStringLiteral("B"));
    b->setIsSelected(true);
    const QVariantList list = InputModel::dictListFromModelList({a, b});
    QCOMPARE(list.size(), 2);
    QCOMPARE(plist::kindOf(list[0]), plist::Kind::Dict);
    QCOMPARE(list[0].toMap().value("Whole_TitleKey").toString(), QStringLiteral("A"));
    QCOMPARE(list[1].toMap().value("Input_IsSelectedKey").toBool(), true);
    const auto back = InputModel::modelListFromDictList(list);
    QCOMPARE(back.size(), 2);
    // Comparing whole saved dictionaries covers the fields, the selection flag and the Whole_
    // values at once, and the indices confirm that order is kept.
    QVERIFY(equalDicts(saved(*back[0]), saved(*a)));
    QVERIFY(equalDicts(saved(*back[1]), saved(*b)));
    QVERIFY(InputModel::dictListFromModelList({}).isEmpty());
}

// Saving skips a data field that has no value and does not remove its key. A caller that reuses a
// dictionary therefore keeps the earlier bytes, and needs a fresh map to get only this record's
// values.
void tst_InputModel::absentDataKeepsTargetValue()
{
    const QByteArray earlier(66, '\x05');
    QVariantMap target{{"Input_CCAP_QVIM_CUSTOMGAMMANAMEKey", earlier}};
    InputModel().saveInputModel(&target);
    QCOMPARE(target.value("Input_CCAP_QVIM_CUSTOMGAMMANAMEKey").toByteArray(), earlier);
}

// Runs the slots under a QCoreApplication without a display; the QImage used in the copy test does
// not need a GUI application.
QTEST_GUILESS_MAIN(tst_InputModel)
#include "tst_inputmodel.moc"
