// Scanner control: the TWAIN connection with the scanner's data source, the capability
// exchange of an input preset, and the page transfer into raw page files with thumbnails.
#pragma once

#include "QV_TWAINCommon.h"
#include "QV_TWAINHandler.h"
#include "VynDeviceCntlr.h"
#include "VynDeviceCntlrDelegate.h"
