// The relaunch step after an initialize: waits for the quitting application of a bundle to
// end, then starts that bundle's program again.
#pragma once

#include <QString>

namespace relaunch {

constexpr int kDefaultWaitMs = 30000;

// The bundle's own program, when it is an executable file; empty otherwise.
QString applicationPath(const QString& bundlePath);
// Whether a process of this user, other than this one, runs the program at path.
bool isApplicationRunning(const QString& executablePath);
// Waits until no copy of the program runs, up to waitMs; false when one still runs then.
bool waitForApplicationToEnd(const QString& executablePath, int waitMs);
// The whole step: started early, the new copy would hand over to the dying one, so
// nothing is started while the old copy lives. 0 once started; 1 for a bad bundle, 2 when
// the old copy did not end, 3 when the start failed.
int relaunchBundle(const QString& bundlePath, int waitMs = kDefaultWaitMs);

}  // namespace relaunch
