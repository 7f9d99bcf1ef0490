// TolvaApp, the scanner-button agent: polls the scanner's buttons, starts Vynalis or tells
// it what happened, and keeps a tray item with a small menu and its own login item.
#pragma once

#include "LoginItems.h"
#include "SystemPowerWatch.h"
#include "TolvaAppCntlr.h"
#include "TolvaApp_AboutWindow.h"
#include "TolvaApp_Utility.h"
