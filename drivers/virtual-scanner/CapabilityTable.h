// The virtual scanner's capabilities: item type, default and current value of each,
// with a front and a reverse-side value for those the side selector applies to.
#pragma once

#include "TwainTypes.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <vector>

struct CapabilityInfo {
    TW_UINT16 cap;
    TW_UINT16 itemType;
    bool perSide;  // CCAP_QVI_SIDESELECT chooses which value a request reaches
    const char* name;
};

class CapabilityTable {
public:
    CapabilityTable();

    static const std::vector<CapabilityInfo>& all();
    static const CapabilityInfo* find(TW_UINT16 cap);

    // The side that per-side requests reach now (QVSide_Front or QVSide_Back).
    TW_INT32 side() const;

    // Item bytes as they sit in a one-value container (oneValueItemBytes of the type).
    QByteArray current(TW_UINT16 cap) const;            // at the selected side
    QByteArray current(TW_UINT16 cap, TW_INT32 side) const;
    static QByteArray defaultValue(TW_UINT16 cap);

    // Sets the value at the selected side after checking it; answers the condition
    // code (TWCC_SUCCESS when taken). String items are stored with a clamped length.
    TW_UINT16 set(TW_UINT16 cap, const QByteArray& item);
    // Sets either side directly (the driver's own dialog).
    TW_UINT16 set(TW_UINT16 cap, TW_INT32 side, const QByteArray& item);
    void reset(TW_UINT16 cap);

    // Typed readers of the front value (or the given side).
    TW_INT32 intValue(TW_UINT16 cap, TW_INT32 side = 1) const;
    double fix32Value(TW_UINT16 cap, TW_INT32 side = 1) const;

    static QByteArray word(TW_UINT32 w);
    static QByteArray fix32(double v);
    // A readable form of an item of the type: a number, a text, or hex bytes.
    static QString describe(TW_UINT16 itemType, const QByteArray& item);

private:
    QByteArray& slot(TW_UINT16 cap, TW_INT32 side);

    std::map<TW_UINT16, QByteArray> mFront;
    std::map<TW_UINT16, QByteArray> mBack;
};
