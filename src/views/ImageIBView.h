// The scan screen's page browser: thumbnails of the scanned pages, which the user may
// drag and delete by key only while the running job edits its pages before output.
#pragma once

#include "QvIBView.h"

class ImageIBView : public QvIBView {
    Q_OBJECT
public:
    explicit ImageIBView(QWidget* parent = nullptr);

    // Set at each scan start from the job's page editing; off until then.
    bool isValidMouseDragged() const { return mIsValidMouseDragged; }
    void setIsValidMouseDragged(bool valid) { mIsValidMouseDragged = valid; }

protected:
    std::unique_ptr<ImageBrowserCell> newCellForRepresentedItem(const PanelModelPtr& item) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool mIsValidMouseDragged = false;
};
