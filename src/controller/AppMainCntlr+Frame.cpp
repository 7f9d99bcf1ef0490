// The frame-change layout: the rows of the scan screen are placed from the current frames
// whenever a view's frame changes, so that titles of any length fit and nothing overlaps.
#include "AppMainCntlr.h"

#include "MainWindowViews.h"

#include <QWidget>

void AppMainCntlr::viewFrameDidChange(QWidget* view)
{
    if (!mViews || !view)
        return;
    if (isMainTopState())
        return;
    // The observer sees every view's changes; the rows depend on the scan screen's own
    // frame only. The screen's views are shown in the window's content view, which then
    // holds them in place of the outlet.
    const QWidget* row = mViews->scanButtonRow();
    if (_Scan_ContentView
        && (view == _Scan_ContentView.data() || view->isAncestorOf(_Scan_ContentView) || (row && view->isAncestorOf(row)))) {
        mViews->layoutScanHeaderRow();
        mViews->layoutScanButtonRow();
    }
    setCellSizeOfPreImageIBView();
}
