// The two functions the SANE source's library exports; everything else stays hidden.
#include "SaneSource.h"
#include "ScannerDriverCodes.h"

#define VYN_DS_EXPORT __attribute__((visibility("default")))

extern "C" VYN_DS_EXPORT TW_UINT16 DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                            TW_MEMREF pData)
{
    return SaneSource::shared().entry(pOrigin, DG, DAT, MSG, pData);
}

extern "C" VYN_DS_EXPORT TW_INT32 GetZKButtonStatus(TW_UINT32* buttonStatus, TW_UINT32* usbLocationID)
{
    return SaneSource::shared().buttonStatus(buttonStatus, usbLocationID);
}

// The agent binds the function by name; keep the two in step.
static_assert(sizeof(GetZKButtonStatusProc) == sizeof(&GetZKButtonStatus), "GetZKButtonStatus signature");
