// An input preset: how the scanner scans, as five simple codes and two flags, or as the
// driver's own settings carried in the raw capability values; its dictionary form.
#pragma once

#include "InputModelFields.h"
#include "PanelModel.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class WholeModel;

// The kinds of the table's fields and the C++ type each is held in. Data values are
// owned byte buffers that may be absent.
namespace inputfield {
enum class Kind { Bool, Code, Int16, UInt16, Int32, UInt32, Float, Data };
template <Kind K> struct Traits;
template <> struct Traits<Kind::Bool> { using type = bool; };
template <> struct Traits<Kind::Code> { using type = qint32; };
template <> struct Traits<Kind::Int16> { using type = qint16; };
template <> struct Traits<Kind::UInt16> { using type = quint16; };
template <> struct Traits<Kind::Int32> { using type = qint32; };
template <> struct Traits<Kind::UInt32> { using type = quint32; };
template <> struct Traits<Kind::Float> { using type = float; };
template <> struct Traits<Kind::Data> { using type = std::optional<QByteArray>; };
}  // namespace inputfield

#define VYN_INPUT_FIELD_TYPE(kind) inputfield::Traits<inputfield::Kind::kind>::type

class InputModel : public PanelModel {
public:
    InputModel();
    ~InputModel() override;

    // A copy keeps every code, flag and capability value (data in buffers of its own)
    // and a copy of the title record; it is unselected, of medium size, without image.
    std::shared_ptr<PanelModel> copyWithZone() const override;
    std::shared_ptr<InputModel> copy() const;

    std::shared_ptr<WholeModel> wholeModel() const override { return input_WholeModel(); }
    std::shared_ptr<WholeModel> input_WholeModel() const;
    void setInput_WholeModel(std::shared_ptr<WholeModel> whole);

    // A preset read from an InputPresetDict; nullptr reads the user defaults. Missing
    // keys and values of the wrong kind keep the initial values.
    static std::shared_ptr<InputModel> initWithInputModelDict(const QVariantMap* dict);
    // Writes the preset and its title record into dict; nullptr writes into the user
    // defaults. Absent data values are not written.
    void saveInputModel(QVariantMap* dict) const;

    // One preset per element; an element that is not a dictionary gives a preset at its
    // initial values, and an argument that is not a list gives an empty list.
    static QList<std::shared_ptr<InputModel>> modelListFromDictList(const QVariant& dictList);
    static QVariantList dictListFromModelList(const QList<std::shared_ptr<InputModel>>& models);

    // The identity tone curve (byte i = i) and the initial halftone name "None".
    static QByteArray linearCurveData();
    static QByteArray halftoneNoneData();
    // Fills table[0..255] with i and answers the number of entries, 256.
    static int MakeLinearTable(unsigned char* table);

    // The colour code a stored code reads as: a family without the photo mode scans
    // colour photo (2) as colour (1) and grey photo (4) as grey (3).
    static qint32 adjustedColorType(qint32 storedCode, bool photoModeSupported);

    static const QString IsSelectedKey;  // "Input_IsSelectedKey"

    // The table's fields as data, for code that walks them (the dictionary form, tests).
    struct FieldInfo {
        const char* name;
        inputfield::Kind kind;
        const char* key;
    };
    static const std::vector<FieldInfo>& fieldTable();          // simple fields, then capabilities
    static const std::vector<FieldInfo>& capabilityFieldTable();  // the 91 capability values

    // Effective codes: the simple codes, or in the driver mode what the driver's
    // values amount to.
    qint32 currentColorMode() const;
    qint32 currentPaperSize() const;
    qint32 currentResolution() const;  // dots per inch, -1 automatic
    qint32 currentReaderSide() const;

    // Localized labels of the effective codes.
    QString dispColorMode() const;
    QString dispPaperSize() const;
    QString dispResolution() const;
    QString dispReaderSide() const;
    // The label of a ReaderSideType code, whoever worked it out (empty beyond the codes).
    static QString dispReaderSideOfCode(qint32 code);

    // The panel icon and the small icons of the panel; null images for none.
    QImage dispIcon() const override;
    // The icon of the colour mode and resolution, whatever icon the preset chose.
    QImage defaultDispIcon() const;
    QImage dispReaderSideIcon() const;
    QImage dispDeskewIcon() const;
    QImage dispRecognizeDirectionIcon() const;

// Accessors of every field of the table: name() and its setter.
#define VYN_INPUT_ACCESSORS(name, setter, kind, def, key) \
    VYN_INPUT_FIELD_TYPE(kind) name() const { return readField(m##name); } \
    void setter(const VYN_INPUT_FIELD_TYPE(kind)& value) { writeField(m##name, value); }
    VYN_INPUT_FIELDS(VYN_INPUT_ACCESSORS)
#undef VYN_INPUT_ACCESSORS

private:
    // The bundle image names or icon path behind the icons; empty for none.
    QString dispIconName() const;
    QString defaultDispIconName() const;  // by colour mode and resolution
    QString dispReaderSideIconName() const;
    QString dispDeskewIconName() const;
    QString dispRecognizeDirectionIconName() const;
    // The custom page-size name held in ccap_QVIM_CUSTOMPAGESIZENAME: a count byte, then
    // that many UTF-16LE code units; only what the buffer holds is read, 32 at most.
    static QString customPageSizeName(const QByteArray& buffer);

    void readFrom(const QVariantMap& dict);
    void writeTo(QVariantMap& dict) const;

    template <class T>
    static T readField(const T& field) { return field; }
    template <class T>
    static void writeField(T& field, const T& value) { field = value; }
    // Data values and the title record are read and replaced under the lock.
    std::optional<QByteArray> readField(const std::optional<QByteArray>& field) const
    {
        std::lock_guard<std::mutex> guard(mRefLock);
        return field;
    }
    void writeField(std::optional<QByteArray>& field, const std::optional<QByteArray>& value)
    {
        std::optional<QByteArray> old;
        std::lock_guard<std::mutex> guard(mRefLock);
        old.swap(field);
        field = value;
    }

    mutable std::mutex mRefLock;
    std::shared_ptr<WholeModel> minput_WholeModel;

#define VYN_INPUT_MEMBER(name, setter, kind, def, key) VYN_INPUT_FIELD_TYPE(kind) m##name = def;
    VYN_INPUT_FIELDS(VYN_INPUT_MEMBER)
#undef VYN_INPUT_MEMBER
};

using InputModelPtr = std::shared_ptr<InputModel>;
