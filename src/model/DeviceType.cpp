/*
 * Works out which of five scanner families the build is for by matching a code name against a
 * fixed list, then answers capability questions from a support table with one row per family. Both
 * answers are kept in atomic cells once found, while a failed match is not kept and is tried again
 * on the next call. The static calls share one instance built on the compiled-in name; other
 * instances bring their own name source and cells.
 */
#include "DeviceType.h"

#ifndef VYN_DEVICE_CODE_NAME
// Used when the build settings define no name. A name must equal an entry of deviceCodeNames()
// exactly, case included, or the family stays undetermined.
#define VYN_DEVICE_CODE_NAME "Quenby"
#endif

const std::array<DeviceType::CapabilitySupport, DeviceType::SupportedCapCount>&
DeviceType::supportTable()
{
    static const std::array<CapabilitySupport, SupportedCapCount> table = {{
        {CCAP_QVI_ROTATEFEEDINGDIRECTION, "CCAP_QVI_ROTATEFEEDINGDIRECTION", {{{0, 1}, {1, 1}, {2, 0}, {3, 0}, {4, 0}}}},
        {CCAP_QVI_PHOTOMODE, "CCAP_QVI_PHOTOMODE", {{{0, 0}, {1, 1}, {2, 1}, {3, 0}, {4, 0}}}},
        {CCAP_QVI_DFDINDIFFERENT_START_POSOFY, "CCAP_QVI_DFDINDIFFERENT_START_POSOFY", {{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}}},
        {CCAP_QVI_DFDINDIFFERENT_END_POSOFY, "CCAP_QVI_DFDINDIFFERENT_END_POSOFY", {{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}}},
        {CCAP_QVI_SEPARATIONRETRY, "CCAP_QVI_SEPARATIONRETRY", {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}}}},
        {CCAP_QVI_SKEWDETECT, "CCAP_QVI_SKEWDETECT", {{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 0}}}},
        {CCAP_QVI_THINPAPER, "CCAP_QVI_THINPAPER", {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}}}},
        {CCAP_QVI_NONSEPARATIONFEED, "CCAP_QVI_NONSEPARATIONFEED", {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}}}},
        {CCAP_QVI_BINIPFILTER, "CCAP_QVI_BINIPFILTER", {{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}}},
        {CCAP_QVIM_MANUALFEED_AUTOBATCH, "CCAP_QVIM_MANUALFEED_AUTOBATCH", {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}}},
        {CCAP_QVIM_TRIMMING, "CCAP_QVIM_TRIMMING", {{{0, 0}, {1, 1}, {2, 1}, {3, 0}, {4, 0}}}},
        {CCAP_QVIM_REMOVESHADOW_ACTION, "CCAP_QVIM_REMOVESHADOW_ACTION", {{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}}},
    }};
    return table;
}

const std::array<const char*, DeviceType::FamilyCount>& DeviceType::deviceCodeNames()
{
    // The order matters: the index of the matching name is the family code, so "Quenby" gives 2.
    static const std::array<const char*, FamilyCount> names = {
        "Halvard", "Ostrel", "Quenby", "Zarn", "Tibbet"};
    return names;
}

QString DeviceType::buildDeviceCodeName()
{
    return QStringLiteral(VYN_DEVICE_CODE_NAME);
}

DeviceType::DeviceType(std::function<QString()> codeName)
    : mCodeName(std::move(codeName))
{
    // -1 marks an answer not looked up yet, since 0 and 1 are both real answers.
    for (auto& cell : mSupportCache)
        cell.store(-1, std::memory_order_relaxed);
}

DeviceType& DeviceType::build()
{
    static DeviceType instance([] { return buildDeviceCodeName(); });
    return instance;
}

qint32 DeviceType::curDeviceType()
{
    return build().deviceType();
}

bool DeviceType::isSupportedCAP(quint16 cap)
{
    return build().supportsCAP(cap);
}

qint32 DeviceType::deviceType()
{
    const qint32 cached = mDeviceType.load(std::memory_order_relaxed);
    if (cached != NotDetermined)
        return cached;
    const QString name = mCodeName ? mCodeName() : QString();
    const auto& names = deviceCodeNames();
    for (int i = 0; i < FamilyCount; ++i) {
        if (name == QLatin1String(names[i])) {
            mDeviceType.store(i, std::memory_order_relaxed);
            return i;
        }
    }
    // This is still NotDetermined, and nothing was stored, so the next call asks for the name
    // again.
    return cached;
}

bool DeviceType::supportsCAP(quint16 cap)
{
    const auto& table = supportTable();
    for (int c = 0; c < SupportedCapCount; ++c) {
        if (table[c].cap != cap)
            continue;
        const qint32 cached = mSupportCache[c].load(std::memory_order_relaxed);
        if (cached != -1)
            return cached == 1;
        for (const SupportRow& row : table[c].rows) {
            if (row.deviceType == deviceType()) {
                mSupportCache[c].store(row.supported, std::memory_order_relaxed);
                return row.supported == 1;
            }
        }
        // No row matches an undetermined family: the answer is false, but the cell stays -1 and a
        // later call looks again.
        return false;
    }
    return false;
}
