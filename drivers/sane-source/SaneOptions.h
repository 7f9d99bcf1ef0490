// What the SANE source knows of a device's options: a copy of each option descriptor,
// taken on the SANE thread, and the rules that turn a TWAIN request into the nearest
// value the option allows.
#pragma once

#include <sane/sane.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

struct SaneOption {
    SANE_Int index = 0;
    QByteArray name;  // empty for group options
    QString title;    // the backend's text: shown as it is, never used as a format or a path
    QString description;
    QString group;    // title of the group the option belongs to
    SANE_Value_Type type = SANE_TYPE_INT;
    SANE_Unit unit = SANE_UNIT_NONE;
    SANE_Int size = 0;
    SANE_Int cap = 0;
    SANE_Constraint_Type constraint = SANE_CONSTRAINT_NONE;
    double min = 0.0, max = 0.0, quant = 0.0;  // a range, in the option's own unit
    QList<double> words;                       // a word list
    QStringList strings;                       // a string list

    // Copies the descriptor; text is taken as UTF-8 with its length bounded.
    static SaneOption fromDescriptor(SANE_Int index, const SANE_Option_Descriptor& d, const QString& group);

    bool isActive() const { return SANE_OPTION_IS_ACTIVE(cap); }
    bool isSettable() const { return SANE_OPTION_IS_SETTABLE(cap) && isActive(); }
    bool isReadable() const { return (cap & SANE_CAP_SOFT_DETECT) != 0 && isActive(); }
    bool isNumber() const { return type == SANE_TYPE_INT || type == SANE_TYPE_FIXED; }
    // Values in the option: 1 for a plain value, more for an array.
    int count() const;

    // The allowed value nearest to v: clamped to a range and put on its quantisation
    // steps, or the closest entry of a word list; ints are whole numbers.
    double nearest(double v) const;
    // The range's ends, or the word list's smallest and largest entries; false when the
    // option has no numeric constraint.
    bool bounds(double* lo, double* hi) const;
};

class SaneOptionSet {
public:
    std::vector<SaneOption> options;

    const SaneOption* find(const char* name) const;
    // Options whose name is one of names, the first that is active.
    const SaneOption* findActive(std::initializer_list<const char*> names) const;
};

namespace saneoptions {

// The entry of a "mode" string list for a TWAIN pixel type (0 black and white, 1 grey,
// 2 colour), matched on the words backends use; empty when none fits. For black and white
// a device without a line-art mode may give grey at 1 bit: *grayAtOneBit says so.
QString modeFor(int pixelType, const QStringList& modes, bool* grayAtOneBit);
// The TWAIN pixel type a mode string stands for, -1 when unknown.
int pixelTypeOf(const QString& mode);

bool isFeederSource(const QString& source);
bool isDuplexSource(const QString& source);
// The "source" entry for feeding and duplex; empty when the list has no entry for the
// feeder asked for (flatbed asked and none: empty too).
QString sourceFor(bool autofeed, bool duplex, const QStringList& sources);

// Millimetres of the driver's paper code (A4 for codes it does not know).
void paperSizeMm(int paperCode, double* width, double* height);

// A TWAIN brightness or contrast (-1000 .. 1000) on an option's bounds, and back.
double towardOption(double twainValue, double lo, double hi);
double fromOption(double optionValue, double lo, double hi);

// The button bit of a sensor option, 0 for an option that is no button: the well-known
// button names first ("scan", "email", "copy", "file", "pdf", "fax", "ocr"), then other
// read-only boolean options of a sensors group in their order.
std::vector<std::pair<SANE_Int, quint32>> buttonBits(const SaneOptionSet& set);

}  // namespace saneoptions
