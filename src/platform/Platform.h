// The platform layer: property lists, settings, archiving, bundles and strings,
// main-thread steps, notifications, processes and the termination signals that the rest
// of the system stands on.
#pragma once

#include "Archiver.h"
#include "Bundle.h"
#include "NotificationCenter.h"
#include "Perform.h"
#include "PlistValue.h"
#include "Processes.h"
#include "PropertyList.h"
#include "StringsFile.h"
#include "TerminationSignals.h"
#include "UserDefaults.h"
#include "VynException.h"
