// The scanner family this build is made for, and which of the driver-specific
// capabilities that family understands.
#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <functional>

class DeviceType {
public:
    // DeviceType codes.
    static constexpr qint32 Halvard = 0;
    static constexpr qint32 Ostrel = 1;
    static constexpr qint32 Quenby = 2;
    static constexpr qint32 Zarn = 3;
    static constexpr qint32 Tibbet = 4;
    static constexpr qint32 NotDetermined = 5;
    static constexpr int FamilyCount = 5;

    // The driver-specific capabilities whose support depends on the family.
    static constexpr quint16 CCAP_QVI_ROTATEFEEDINGDIRECTION = 0x80CB;
    static constexpr quint16 CCAP_QVI_PHOTOMODE = 0x819A;
    static constexpr quint16 CCAP_QVI_DFDINDIFFERENT_START_POSOFY = 0x819B;
    static constexpr quint16 CCAP_QVI_DFDINDIFFERENT_END_POSOFY = 0x819C;
    static constexpr quint16 CCAP_QVI_SEPARATIONRETRY = 0x819D;
    static constexpr quint16 CCAP_QVI_SKEWDETECT = 0x81A4;
    static constexpr quint16 CCAP_QVI_THINPAPER = 0x81A5;
    static constexpr quint16 CCAP_QVI_NONSEPARATIONFEED = 0x81A6;
    static constexpr quint16 CCAP_QVI_BINIPFILTER = 0x81AE;
    static constexpr quint16 CCAP_QVIM_MANUALFEED_AUTOBATCH = 0x8420;
    static constexpr quint16 CCAP_QVIM_TRIMMING = 0x8421;
    static constexpr quint16 CCAP_QVIM_REMOVESHADOW_ACTION = 0x8422;

    struct SupportRow {
        qint32 deviceType;
        qint32 supported;  // 0 or 1
    };
    struct CapabilitySupport {
        quint16 cap;
        const char* name;
        std::array<SupportRow, FamilyCount> rows;  // in device-type order 0 to 4
    };
    static constexpr int SupportedCapCount = 12;
    static const std::array<CapabilitySupport, SupportedCapCount>& supportTable();

    // The device code names of the families, indexed by DeviceType.
    static const std::array<const char*, FamilyCount>& deviceCodeNames();
    // This build's device code name (a build setting).
    static QString buildDeviceCodeName();

    // The answers for this build, cached for the life of the process.
    static qint32 curDeviceType();
    static bool isSupportedCAP(quint16 cap);

    // The same answers for another code name, with caches of their own; the code name
    // is asked each time the device type is not yet determined.
    explicit DeviceType(std::function<QString()> codeName);
    qint32 deviceType();
    bool supportsCAP(quint16 cap);

private:
    static DeviceType& build();

    std::function<QString()> mCodeName;
    // One aligned word per cell: concurrent first calls store the same value, so the
    // cells need no lock, only atomic stores.
    std::atomic<qint32> mDeviceType{NotDetermined};
    std::array<std::atomic<qint32>, SupportedCapCount> mSupportCache;
};
