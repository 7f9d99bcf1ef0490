// The name the main window's builders make the page preview by.
#pragma once

#include "PreviewBaseView.h"

class PlainPreviewView : public PreviewBaseView {
    Q_OBJECT
public:
    using PreviewBaseView::PreviewBaseView;
};
