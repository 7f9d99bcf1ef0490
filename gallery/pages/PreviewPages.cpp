// The page preview: a page zoomed to 2.5 and dragged towards its lower right, and the
// straighten-and-trim mode with its dimming, trim frame, grid, knobs and grips.
#include "GalleryPage.h"
#include "PreviewBaseView.h"

#include <QFont>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>

namespace {

QImage scannedPage()
{
    QImage image(620, 877, QImage::Format_RGB888);
    image.fill(QColor(0xFB, 0xFA, 0xF5));
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x30, 0x30, 0x38));
    p.drawRect(60, 60, 300, 26);
    p.setBrush(QColor(0x70, 0x70, 0x78));
    // The widths vary so that the bars look like lines of text: 500 at y = 130, since 910 % 130 is
    // 0, then 476 at y = 152.
    for (int y = 130; y < 820; y += 22)
        p.drawRect(60, y, 500 - (y * 7) % 130, 9);
    p.setBrush(QColor(0x2E, 0x7D, 0xC8));
    p.drawEllipse(QRect(420, 40, 140, 140));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(28);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(420, 40, 140, 140), Qt::AlignCenter, QStringLiteral("A4"));
    return image;
}

PreviewBaseView* preview(QWidget* parent)
{
    auto* view = new PreviewBaseView(parent);
    view->setFixedSize(420, 520);
    const QImage page = scannedPage();
    view->setPreviewImage(page);
    view->setSrcFitImageSize(QSizeF(page.size()));
    // Four times the 620 by 877 image in both directions, so the proportions agree exactly.
    view->setRealImageSize(QSizeF(2480, 3508));
    return view;
}

class PreviewPage : public QWidget {
public:
    PreviewPage()
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        mZoomed = preview(this);
        mTransform = preview(this);
        mTransform->setIsTransformMode(true);
        // Left plus width and top plus height both come to 0.92, so the frame stays inside the 0
        // to 1 range with a margin on every side.
        mTransform->setRatioOfCrop(QRectF(0.08, 0.06, 0.84, 0.86));
        mTransform->setDegreeForRotate(3.0f);
        row->addWidget(mZoomed);
        row->addWidget(mTransform);
    }

protected:
    // The zoom waits for the show event, when the layout has placed the view, instead of being set
    // in the constructor.
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // Zoomed about the middle, then dragged: the bars follow.
        mZoomed->setScaleValue(2.5f);
        // A lower bar value moves the content to the right, and the next line moves it down, as a
        // drag to the lower right would. setValue() keeps the result within the bar's range.
        mZoomed->horizontalScrollBar()->setValue(mZoomed->horizontalScrollBar()->value() - 120);
        mZoomed->verticalScrollBar()->setValue(mZoomed->verticalScrollBar()->value() - 160);
    }

private:
    PreviewBaseView* mZoomed = nullptr;
    PreviewBaseView* mTransform = nullptr;
};

}  // namespace

QWidget* makePreviewPage()
{
    return new PreviewPage;
}
