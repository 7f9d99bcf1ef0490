// The TWAIN layer: our definitions of the TWAIN 1.9 types in their Macintosh form, memory
// handles, one-value containers and the source manager that loads the data sources.
#pragma once

#include "MemoryHandle.h"
#include "ScannerDriverCodes.h"
#include "SourceManager.h"
#include "TwainContainer.h"
#include "TwainTypes.h"
