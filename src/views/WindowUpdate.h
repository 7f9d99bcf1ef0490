// The window update for each app state: the progress window, its texts and buttons, the
// scan screen's output-setting and scan-more buttons, the preview form, and the reset
// of the output bookkeeping after an output error.
#pragma once

class MainWindowViews;
class ProcessWindow;
class UIStateContext;

// Main thread; called by the state setter after it stored the new state and before the
// state's follow-up step. In state 202 it sleeps kDeliverDelayMs on the main thread.
void updateUIByAppState(UIStateContext& context, MainWindowViews& views, ProcessWindow& processWindow);

namespace windowupdate {
constexpr int kDeliverDelayMs = 500;
}
