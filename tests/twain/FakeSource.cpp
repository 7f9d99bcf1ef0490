// A minimal data source for the manager's tests: it only tells its identity and opens.
// Built twice with different names; one reports an over-long product family.
#include "TwainContainer.h"
#include "TwainTypes.h"

#include <cstring>

namespace {
TW_UINT16 gCondition = TWCC_SUCCESS;
bool gOpen = false;
}  // namespace

extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(pTW_IDENTITY, TW_UINT32 dg, TW_UINT16 dat,
                                                                     TW_UINT16 msg, TW_MEMREF data)
{
    if (dg != DG_CONTROL)
        return TWRC_FAILURE;
    if (dat == DAT_IDENTITY && msg == MSG_GET) {
        auto* id = static_cast<pTW_IDENTITY>(data);
        std::memset(id, 0, sizeof *id);
        id->ProtocolMajor = 1;
        id->ProtocolMinor = 9;
        id->SupportedGroups = DG_CONTROL | DG_IMAGE;
        twain::setString(id->Manufacturer, "Fake Maker");
        twain::setString(id->ProductFamily, FAKE_FAMILY);
        twain::setString(id->ProductName, FAKE_PRODUCT);
#ifdef FAKE_LONG_FAMILY
        id->ProductFamily[0] = 200;  // more than the buffer holds
        std::memset(id->ProductFamily + 1, 'x', sizeof id->ProductFamily - 1);
#endif
        return TWRC_SUCCESS;
    }
    if (dat == DAT_IDENTITY && msg == MSG_OPENDS) {
        gOpen = true;
        return TWRC_SUCCESS;
    }
    if (dat == DAT_IDENTITY && msg == MSG_CLOSEDS) {
        gOpen = false;
        return TWRC_SUCCESS;
    }
    if (dat == DAT_STATUS && msg == MSG_GET) {
        static_cast<TW_STATUS*>(data)->ConditionCode = gCondition;
        return TWRC_SUCCESS;
    }
    if (dat == DAT_ENTRYPOINT)
        return TWRC_SUCCESS;
    gCondition = TWCC_BADPROTOCOL;
    return TWRC_FAILURE;
}
