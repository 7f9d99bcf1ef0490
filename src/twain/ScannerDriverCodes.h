// The scanner driver's own TWAIN codes: its custom capabilities, device events and
// pass-through commands, and the button function its data source exports.
#pragma once

#include "TwainTypes.h"

// Custom capabilities (codes 0x8000 and above belong to the driver).
constexpr TW_UINT16 CCAP_QVI_DETECTPAGESIZE = 0x8000;
constexpr TW_UINT16 CCAP_QVI_BLANKSKIP = 0x8001;
constexpr TW_UINT16 CCAP_QVI_MANUALFEED = 0x8003;
constexpr TW_UINT16 CCAP_QVI_AUTOSTARTDELAY = 0x8004;
constexpr TW_UINT16 CCAP_QVI_MARGINLENGTH = 0x8007;
constexpr TW_UINT16 CCAP_QVI_DROPOUT = 0x8008;
constexpr TW_UINT16 CCAP_QVI_EDGEEMPHASIS = 0x8009;
constexpr TW_UINT16 CCAP_QVI_DESKEW = 0x800D;
constexpr TW_UINT16 CCAP_QVI_REVERSESCANTYPE = 0x800E;
constexpr TW_UINT16 CCAP_QVI_PRESCAN = 0x8018;
constexpr TW_UINT16 CCAP_QVI_TEXTENHANCE = 0x8029;
constexpr TW_UINT16 CCAP_QVI_COLORENHANCE = 0x8032;
constexpr TW_UINT16 CCAP_QVI_SIDESELECT = 0x8034;  // 1 front, -1 reverse side
constexpr TW_UINT16 CCAP_QVI_FOLDLARGESIZE = 0x8037;
constexpr TW_UINT16 CCAP_QVI_RECOGNIZE_DIRECTION = 0x803B;
constexpr TW_UINT16 CCAP_QVI_DETECTDBLFEED_LENGTH = 0x803F;
constexpr TW_UINT16 CCAP_QVI_DETECTDBLFEED_ULTRASONIC = 0x8040;
constexpr TW_UINT16 CCAP_QVI_TEXTENHANCE_BRIGHTNESS = 0x8057;
constexpr TW_UINT16 CCAP_QVI_FEEDER_JAMLESS = 0x8068;
constexpr TW_UINT16 CCAP_QVI_DATAORIENTATION = 0x8069;
constexpr TW_UINT16 CCAP_QVI_TEXTENHANCE_CONTRAST = 0x806B;
constexpr TW_UINT16 CCAP_QVI_DETECTPAGETYPE = 0x806C;
constexpr TW_UINT16 CCAP_QVI_DETECTPAGETYPE_AMOUNT = 0x806E;
constexpr TW_UINT16 CCAP_QVI_DETECTPAGETYPE_THRESHOLD = 0x806F;
constexpr TW_UINT16 CCAP_QVI_REDUCE_MOIRE = 0x8070;
constexpr TW_UINT16 CCAP_QVI_BLANKSKIPSLICE3 = 0x8076;
constexpr TW_UINT16 CCAP_QVI_BLEEDTHROUGH = 0x8077;
constexpr TW_UINT16 CCAP_QVI_BLEEDTHROUGH_THRESHOLD = 0x8078;
constexpr TW_UINT16 CCAP_QVI_AUTORESOLUTION = 0x80C8;
constexpr TW_UINT16 CCAP_QVI_REMOVESHADOW = 0x80C9;
constexpr TW_UINT16 CCAP_QVI_COLORSATURATION = 0x80CA;
constexpr TW_UINT16 CCAP_QVI_ROTATEFEEDINGDIRECTION = 0x80CB;
constexpr TW_UINT16 CCAP_QVI_DETECTPAGETYPE_MODE = 0x80CC;
constexpr TW_UINT16 CCAP_QVI_DETECTPAGETYPE_GRAY_AMOUNT = 0x80CD;
constexpr TW_UINT16 CCAP_QVI_DETECTPAGETYPE_GRAY_THRESHOLD = 0x80CE;
constexpr TW_UINT16 CCAP_QVI_EPUBFILTER = 0x812C;
constexpr TW_UINT16 CCAP_QVI_SKEWMETHOD = 0x8190;
constexpr TW_UINT16 CCAP_QVI_PHOTOMODE = 0x819A;
constexpr TW_UINT16 CCAP_QVI_DFDINDIFFERENT_START_POSOFY = 0x819B;
constexpr TW_UINT16 CCAP_QVI_DFDINDIFFERENT_END_POSOFY = 0x819C;
constexpr TW_UINT16 CCAP_QVI_SEPARATIONRETRY = 0x819D;
constexpr TW_UINT16 CCAP_QVI_SKEWDETECT = 0x81A4;
constexpr TW_UINT16 CCAP_QVI_THINPAPER = 0x81A5;
constexpr TW_UINT16 CCAP_QVI_NONSEPARATIONFEED = 0x81A6;
constexpr TW_UINT16 CCAP_QVI_BINIPFILTER = 0x81AE;
constexpr TW_UINT16 CCAP_QVIM_PAPERSIZE = 0x8400;
constexpr TW_UINT16 CCAP_QVIM_CUSTOMPAGESIZENAME = 0x8401;
constexpr TW_UINT16 CCAP_QVIM_FAVORITENAME = 0x8402;
constexpr TW_UINT16 CCAP_QVIM_BACKCONTRASTENABLED = 0x8403;
constexpr TW_UINT16 CCAP_QVIM_BACKBRIGHTNESSENABLED = 0x8404;
constexpr TW_UINT16 CCAP_QVIM_DETECTPAGETYPE_BWMODE = 0x8405;
constexpr TW_UINT16 CCAP_QVIM_UNIT = 0x8406;
constexpr TW_UINT16 CCAP_QVIM_CUSTOM_SCANAREA = 0x8407;
constexpr TW_UINT16 CCAP_QVIM_GRAYCURVE = 0x8410;
constexpr TW_UINT16 CCAP_QVIM_REDCURVE = 0x8411;
constexpr TW_UINT16 CCAP_QVIM_GREENCURVE = 0x8412;
constexpr TW_UINT16 CCAP_QVIM_BLUECURVE = 0x8413;
constexpr TW_UINT16 CCAP_QVIM_GRAYGAMMA = 0x8414;
constexpr TW_UINT16 CCAP_QVIM_REDGAMMA = 0x8415;
constexpr TW_UINT16 CCAP_QVIM_GREENGAMMA = 0x8416;
constexpr TW_UINT16 CCAP_QVIM_BLUEGAMMA = 0x8417;
constexpr TW_UINT16 CCAP_QVIM_GAMMAMODE = 0x8418;
constexpr TW_UINT16 CCAP_QVIM_GAMMAMETHOD = 0x8419;
constexpr TW_UINT16 CCAP_QVIM_CUSTOMGAMMANAME = 0x841A;
constexpr TW_UINT16 CCAP_QVIM_MANUALFEED_AUTOBATCH = 0x8420;
constexpr TW_UINT16 CCAP_QVIM_TRIMMING = 0x8421;
constexpr TW_UINT16 CCAP_QVIM_REMOVESHADOW_ACTION = 0x8422;
constexpr TW_UINT16 CCAP_QVIM_SCANAREA_X = 0xA000;
constexpr TW_UINT16 CCAP_QVIM_SCANAREA_Y = 0xA001;
constexpr TW_UINT16 CCAP_QVIM_SCANAREA_WIDTH = 0xA002;
constexpr TW_UINT16 CCAP_QVIM_SCANAREA_HEIGHT = 0xA003;

// Values of CCAP_QVI_SIDESELECT.
constexpr TW_INT32 QVSide_Front = 1;
constexpr TW_INT32 QVSide_Back = -1;

// Values of CCAP_QVIM_PAPERSIZE.
constexpr TW_INT32 QVPaper_A4 = 0;
constexpr TW_INT32 QVPaper_A5 = 1;
constexpr TW_INT32 QVPaper_A6 = 3;
constexpr TW_INT32 QVPaper_B5 = 5;
constexpr TW_INT32 QVPaper_B6 = 6;
constexpr TW_INT32 QVPaper_Legal = 8;
constexpr TW_INT32 QVPaper_Letter = 9;

// The driver's device events, in TW_DEVICEEVENT::Event.
constexpr TW_UINT32 QVDeviceEvent_ScanReady = 0x8002;     // ready for the first page
constexpr TW_UINT32 QVDeviceEvent_Scanning = 0x8003;      // scanning has started
constexpr TW_UINT32 QVDeviceEvent_CheckCancel = 0x8004;   // about every 100 ms while a batch runs

// Pass-through commands: TW_PASSTHRU::pCommand points at 4 bytes holding the command
// as an unsigned 32-bit value in host byte order (CommandBytes 4).
constexpr TW_UINT32 QVPassThru_AbortRequest = 0x41625271;    // "AbRq": abort the batch; no data
constexpr TW_UINT32 QVPassThru_GetShadingData = 0x47745364;  // "GtSd": fills pData (DataBytes) with the shading bytes
constexpr TW_UINT32 QVPassThru_SetShadingData = 0x53745364;  // "StSd": takes DataBytes bytes at pData (0: none)
constexpr TW_UINT32 QVPassThru_GetButtonStatus = 0x47744253; // "GtBS": 4 bytes, the button bits
constexpr TW_UINT32 QVPassThru_GetDeviceInfo = 0x47744449;   // "GtDI": 16 bytes, a tagDeviceInfo
// GtSd answers in DataBytesXfered the size of the shading data: with pData null it only
// asks for that size; a buffer too small fails (TWCC_BADVALUE) and still tells the size.

struct tagDeviceInfo {
    TW_UINT32 ModelID;
    TW_UINT32 FirmwareVersion;
    TW_UINT32 RollerCount;  // sheets fed since the driver was loaded
    TW_UINT32 Reserved;
};

// Exported by the data source: 0 the scanner is reachable, -1 not; the button bits
// of a new press (0 when none) and the USB location are written to the two words.
extern "C" {
typedef TW_INT32 (*GetZKButtonStatusProc)(TW_UINT32* buttonStatus, TW_UINT32* usbLocationID);
}
#define QV_GETZKBUTTONSTATUS_NAME "GetZKButtonStatus"
