// Which data source the programs use: the SANE source when SANE lists a scanner, else the
// virtual scanner, unless VYNALIS_DATA_SOURCE (or --data-source) names one.
#pragma once

#include <QString>
#include <QStringList>

#define VYN_DATA_SOURCE_ENV "VYNALIS_DATA_SOURCE"

struct DataSourceChoice {
    enum Kind { Automatic, Virtual, Sane };

    Kind kind = Automatic;
    QString device;  // the SANE device named by "sane:DEVICE"; empty for SANE's first

    static constexpr const char* kVirtualFileName = "VynalisVirtualScanner.ds";
    static constexpr const char* kSaneFileName = "VynalisSaneSource.ds";

    // "" (automatic), "virtual", "sane" or "sane:DEVICE"; false for anything else.
    static bool parse(const QString& text, DataSourceChoice* choice);
    // The choice of VYNALIS_DATA_SOURCE; a value that does not parse is said once on
    // stderr and counts as automatic.
    static DataSourceChoice current();
    // Takes "--data-source X" or "--data-source=X" from a program's arguments into
    // VYNALIS_DATA_SOURCE, so that the agent started later chooses the same. False with
    // a message for the user when the value is not one of the choices.
    static bool applyArguments(const QStringList& arguments, QString* error);

    // The data source files in the order the programs try them: a forced choice keeps
    // only its own file; automatic puts the SANE source (which lists itself only while
    // SANE has a device) before the others, which keep their order.
    QStringList order(const QStringList& files) const;
};
