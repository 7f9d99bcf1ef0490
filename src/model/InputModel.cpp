/*
 * Loads, copies and saves an input preset by expanding the field table VYN_INPUT_FIELDS into one
 * call per field. The overloads of readValue and writeValue pick the conversion from the field's
 * C++ type, so a new kind of field needs both. Loading starts from a freshly built model and
 * overwrites what the dictionary can supply, which is how the rest keeps its initial values. The
 * mutex guards the title record and the data values; it is not recursive, so the title record is
 * handled before the lock is taken for the fields.
 */
#include "InputModel.h"

#include "PresetList.h"

#include "DeviceType.h"
#include "WholeModel.h"

#include <PlistValue.h>
#include <UserDefaults.h>

const QString InputModel::IsSelectedKey = QStringLiteral("Input_IsSelectedKey");

namespace {

// Readers per field type. Integer fields keep the low bits of the stored number, so a
// value too wide for its field is cut down, never rejected.
void readValue(const QVariantMap& dict, const char* key, bool& field)
{
    field = plist::readBool(dict, QLatin1String(key), field);
}

// Gives nothing both for a missing key and for a value toInt cannot convert, so the callers leave
// the field as it was in either case.
std::optional<qint64> storedInt(const QVariantMap& dict, const char* key)
{
    const auto it = dict.constFind(QLatin1String(key));
    if (it == dict.constEnd())
        return std::nullopt;
    return plist::toInt(*it);
}

// The mask works on the unsigned form, so negative numbers survive: -1 becomes 0xFFFF and then -1
// again. A stored 70000 (0x11170) is cut to 0x1170, which is 4464.
void readValue(const QVariantMap& dict, const char* key, qint16& field)
{
    if (const auto v = storedInt(dict, key))
        field = static_cast<qint16>(static_cast<quint16>(static_cast<quint64>(*v) & 0xFFFFu));
}

void readValue(const QVariantMap& dict, const char* key, quint16& field)
{
    if (const auto v = storedInt(dict, key))
        field = static_cast<quint16>(static_cast<quint64>(*v) & 0xFFFFu);
}

void readValue(const QVariantMap& dict, const char* key, qint32& field)
{
    if (const auto v = storedInt(dict, key))
        field = static_cast<qint32>(static_cast<quint32>(static_cast<quint64>(*v) & 0xFFFFFFFFu));
}

void readValue(const QVariantMap& dict, const char* key, quint32& field)
{
    if (const auto v = storedInt(dict, key))
        field = static_cast<quint32>(static_cast<quint64>(*v) & 0xFFFFFFFFu);
}

void readValue(const QVariantMap& dict, const char* key, float& field)
{
    const auto it = dict.constFind(QLatin1String(key));
    if (it == dict.constEnd())
        return;
    if (const auto v = plist::toReal(*it))
        field = static_cast<float>(*v);
}

void readValue(const QVariantMap& dict, const char* key, std::optional<QByteArray>& field)
{
    const auto it = dict.constFind(QLatin1String(key));
    if (it != dict.constEnd() && plist::kindOf(*it) == plist::Kind::Data)
        field = it->toByteArray();
}

void writeValue(QVariantMap& dict, const char* key, bool value)
{
    dict.insert(QLatin1String(key), plist::boolValue(value));
}

void writeValue(QVariantMap& dict, const char* key, qint64 value)
{
    dict.insert(QLatin1String(key), plist::intValue(value));
}

// The cast to qint64 selects the overload above; without it each of these functions would call
// itself without end. The wider type holds every quint32 value, so none turns negative when
// stored.
void writeValue(QVariantMap& dict, const char* key, qint16 value) { writeValue(dict, key, qint64(value)); }
void writeValue(QVariantMap& dict, const char* key, quint16 value) { writeValue(dict, key, qint64(value)); }
void writeValue(QVariantMap& dict, const char* key, qint32 value) { writeValue(dict, key, qint64(value)); }
void writeValue(QVariantMap& dict, const char* key, quint32 value) { writeValue(dict, key, qint64(value)); }

void writeValue(QVariantMap& dict, const char* key, float value)
{
    // float to double and back is exact, so the stored number reads back bit for bit.
    dict.insert(QLatin1String(key), plist::realValue(static_cast<double>(value)));
}

void writeValue(QVariantMap& dict, const char* key, const std::optional<QByteArray>& value)
{
    if (value)
        dict.insert(QLatin1String(key), QVariant(*value));
}

}  // namespace

InputModel::InputModel()
    : minput_WholeModel(std::make_shared<WholeModel>())
{
}

InputModel::~InputModel() = default;

QByteArray InputModel::linearCurveData()
{
    // MakeLinearTable writes 256 bytes without knowing the buffer's size, so the array must have
    // its full length first.
    QByteArray curve(256, '\0');
    MakeLinearTable(reinterpret_cast<unsigned char*>(curve.data()));
    return curve;
}

QByteArray InputModel::halftoneNoneData()
{
    return QByteArrayLiteral("None");
}

int InputModel::MakeLinearTable(unsigned char* table)
{
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(i);
    return 256;
}

std::shared_ptr<WholeModel> InputModel::input_WholeModel() const
{
    std::lock_guard<std::mutex> guard(mRefLock);
    return minput_WholeModel;
}

void InputModel::setInput_WholeModel(std::shared_ptr<WholeModel> whole)
{
    // A preset always owns a title record.
    if (!whole)
        whole = std::make_shared<WholeModel>();
    std::lock_guard<std::mutex> guard(mRefLock);
    // After the swap the parameter holds the old record, which is released after the guard has
    // unlocked, so no WholeModel destructor runs under the lock.
    minput_WholeModel.swap(whole);
}

std::shared_ptr<PanelModel> InputModel::copyWithZone() const
{
    auto copy = std::make_shared<InputModel>();
    copy->setInput_WholeModel(input_WholeModel()->copy());
// For data values readField takes the source's lock on each call, so this method must not hold
// mRefLock itself. The copy's members are written without a lock because no other thread can know
// the copy yet.
#define VYN_INPUT_COPY(name, setter, kind, def, key) copy->m##name = readField(m##name);
    VYN_INPUT_FIELDS(VYN_INPUT_COPY)
#undef VYN_INPUT_COPY
    return copy;
}

std::shared_ptr<InputModel> InputModel::copy() const
{
    return std::static_pointer_cast<InputModel>(copyWithZone());
}

const std::vector<InputModel::FieldInfo>& InputModel::fieldTable()
{
// This macro also serves capabilityFieldTable below, so it stays defined until after that
// function's table.
#define VYN_INPUT_INFO(name, setter, kind, def, key) {#name, inputfield::Kind::kind, key},
    static const std::vector<FieldInfo> table = {VYN_INPUT_FIELDS(VYN_INPUT_INFO)};
    return table;
}

const std::vector<InputModel::FieldInfo>& InputModel::capabilityFieldTable()
{
    static const std::vector<FieldInfo> table = {VYN_INPUT_CAPABILITY_FIELDS(VYN_INPUT_INFO)};
#undef VYN_INPUT_INFO
    return table;
}

std::shared_ptr<InputModel> InputModel::initWithInputModelDict(const QVariantMap* dict)
{
    auto model = std::make_shared<InputModel>();
    if (dict)
        model->readFrom(*dict);
    else
        model->readFrom(UserDefaults::standard().dictionaryRepresentation());
    return model;
}

void InputModel::readFrom(const QVariantMap& dict)
{
    setIsSelected(plist::readBool(dict, IsSelectedKey, isSelected()));
    setInput_WholeModel(WholeModel::initWithWholeModelDict(&dict));

    // Taken only now because setInput_WholeModel locks the same mutex; calling it under this guard
    // would deadlock.
    std::lock_guard<std::mutex> guard(mRefLock);
#define VYN_INPUT_READ(name, setter, kind, def, key) readValue(dict, key, m##name);
    VYN_INPUT_FIELDS(VYN_INPUT_READ)
#undef VYN_INPUT_READ

    mscnStColorType = adjustedColorType(
        mscnStColorType, DeviceType::isSupportedCAP(DeviceType::CCAP_QVI_PHOTOMODE));
}

// readFrom applies this after loading the fields, so a preset loaded without photo mode support
// and saved again stores the reduced code. The setter does not apply it.
qint32 InputModel::adjustedColorType(qint32 storedCode, bool photoModeSupported)
{
    if (photoModeSupported)
        return storedCode;
    if (storedCode == 2)
        return 1;
    if (storedCode == 4)
        return 3;
    return storedCode;
}

void InputModel::writeTo(QVariantMap& dict) const
{
    writeValue(dict, "Input_IsSelectedKey", isSelected());
    input_WholeModel()->saveWholeModel(&dict);

    std::lock_guard<std::mutex> guard(mRefLock);
#define VYN_INPUT_WRITE(name, setter, kind, def, key) writeValue(dict, key, m##name);
    VYN_INPUT_FIELDS(VYN_INPUT_WRITE)
#undef VYN_INPUT_WRITE
}

void InputModel::saveInputModel(QVariantMap* dict) const
{
    if (dict) {
        writeTo(*dict);
        return;
    }
    // Gathers the whole preset first, so the user defaults receive it in a single setObjects call.
    QVariantMap values;
    writeTo(values);
    UserDefaults::standard().setObjects(values);
}

// initWithInputModelDict takes a null pointer as a request for the user defaults, so an element
// meant to keep the initial values needs a pointer to an empty dictionary.
QList<std::shared_ptr<InputModel>> InputModel::modelListFromDictList(const QVariant& dictList)
{
    return presetlist::modelsFromDicts<InputModel>(dictList, [](const QVariantMap* d) { return initWithInputModelDict(d); });
}

QVariantList InputModel::dictListFromModelList(const QList<std::shared_ptr<InputModel>>& models)
{
    return presetlist::dictsFromModels<InputModel>(models, [](const InputModel& m, QVariantMap* d) { m.saveInputModel(d); });
}
