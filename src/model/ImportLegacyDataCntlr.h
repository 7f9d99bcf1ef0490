// Converts the settings of the scanner's older edition into job presets of this one:
// two preference flags and one job (one input, one output) per old job entry.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class ImportLegacyDataCntlr {
public:
    // Keys of the result (ImportedLegacyDict).
    static const QString Imported_IsVYNResidingKey;      // "Imported_IsVYNResidingKey"
    static const QString Imported_IsShowPlugInScanKey;   // "Imported_IsShowPlugInScanKey"
    static const QString Imported_JobModel_DictListKey;  // "Imported_JobModel_DictListKey"

    // Plug-ins that stand in for the old edition's mail, printer and application outputs.
    static const QString MailPluginID;     // "Fetra2Mail.plugin"
    static const QString PrinterPluginID;  // "Fetra2Printer.plugin"
    static const QString AppPluginID;      // "Fetra2App.plugin"

    // Only the Zarn and Tibbet families (device types 3 and 4) had an older edition.
    static bool isLegacyDeviceType(qint32 deviceType);

    static ImportLegacyDataCntlr* sharedImportLegacyDataCntlr();
    static void terminateImportLegacyDataCntlr();

    // Makes a new job dictionary whose input and output lists each hold at least one
    // dictionary; the import writes into the first of each. None when it cannot.
    using CreateBlankJobBlock = std::function<std::optional<QVariantMap>()>;

    // The ImportedLegacyDict of the old edition's preferences dictionary (nullptr for
    // none). *pIsInErr (when given) is set when a part could not be converted or the
    // result lacks any of its three keys. The old job list is read only when it is
    // property-list data; the old edition's own archive format is not understood here
    // and counts as an undecodable list. Changes no stored setting.
    QVariantMap importLegacyJobModel(const QVariantMap* legacyDict, const CreateBlankJobBlock& createBlankJobBlock,
                                     bool* pIsInErr);

    // Stores obj under key; throws a VynException with an empty name when the
    // dictionary, the value or the key is missing.
    static void setObjectIfContainsKeyOnDict(QVariantMap* dict, const QVariant& obj, const QString& key);

private:
    QVariantMap convertJob(const QVariantMap& oldJob, const QString& title,
                           const CreateBlankJobBlock& createBlankJobBlock);
};
