// The main window's views: the top and scan screens, the progress and complete windows,
// and the update of those windows for each app state.
#pragma once

#include "CompleteWindow.h"
#include "ElidedLabel.h"
#include "LocalizedFormat.h"
#include "MainWindowViews.h"
#include "ProcessWindow.h"
#include "UIStateContext.h"
#include "ViewsLook.h"
#include "WindowUpdate.h"
