// The window update for each app state: the progress window, its texts and buttons, the
// scan screen's output-setting and scan-more buttons, the preview form, and the reset
// of the output bookkeeping after an output error.
#pragma once

class MainWindowViews;
class ProcessWindow;
class UIStateContext;

// Main thread; called by the state setter after it stored the new state and before the
// state's follow-up step.
void updateUIByAppState(UIStateContext& context, MainWindowViews& views, ProcessWindow& processWindow);
// The delivery's texts (a plug-in output names its plug-in), shown by the delivery step
// that state 202 schedules kDeliverDelayMs after it is reached.
void updateUIForDelivery(UIStateContext& context, ProcessWindow& processWindow);

namespace windowupdate {
constexpr int kDeliverDelayMs = 500;
}
