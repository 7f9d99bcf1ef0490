/*
 * Builds the gallery's list of named pages and supplies the two painting helpers that pages share.
 * The list pairs each name with a factory function, and a page's widget comes into being only when
 * a caller runs that factory. Painter pages pass a callback to paintedPage, whose widget fills its
 * backdrop and then hands its own painter to the callback. Captions put the painter's state back,
 * so a page can mix them with its samples.
 */
#include "GalleryPage.h"

#include <QFont>
#include <QPainter>

// A new page needs a declaration here as well as an entry in the list below.
QWidget* makePainterControlsPage();
QWidget* makePainterImageButtonsPage();
QWidget* makePainterBackgroundsPage();
QWidget* makeImagesPage();
QWidget* makeAlertsPage();
QWidget* makeFieldsTextPage();
QWidget* makeFieldsScrollersSlidersPage();
QWidget* makeFieldsPluginRowsPage();
QWidget* makePopoverBalloonsPage();
QWidget* makeSettingPopUpsPage();
QWidget* makeControlButtonsPage();
QWidget* makeFlatViewsPage();
QWidget* makeSpinnerFramesPage();
QWidget* makePanelPicturesPage();
QWidget* makePageBrowserPage();
QWidget* makePanelBrowsersPage();
QWidget* makeEditingPanesPage();
QWidget* makePreviewPage();
QWidget* makeBrowserMenusPage();

// One line per page.
QList<GalleryPage> galleryPages()
{
    // Names must stay distinct, since two pages with one name would share a PNG file name.
    return {
        {QStringLiteral("painter-controls"), makePainterControlsPage},
        {QStringLiteral("painter-image-buttons"), makePainterImageButtonsPage},
        {QStringLiteral("painter-backgrounds"), makePainterBackgroundsPage},
        {QStringLiteral("images"), makeImagesPage},
        {QStringLiteral("alerts"), makeAlertsPage},
        {QStringLiteral("fields-text"), makeFieldsTextPage},
        {QStringLiteral("fields-scrollers-sliders"), makeFieldsScrollersSlidersPage},
        {QStringLiteral("fields-plugin-rows"), makeFieldsPluginRowsPage},
        {QStringLiteral("popover-balloons"), makePopoverBalloonsPage},
        {QStringLiteral("setting-popups"), makeSettingPopUpsPage},
        {QStringLiteral("control-buttons"), makeControlButtonsPage},
        {QStringLiteral("flat-views"), makeFlatViewsPage},
        {QStringLiteral("spinner-frames"), makeSpinnerFramesPage},
        {QStringLiteral("panel-pictures"), makePanelPicturesPage},
        {QStringLiteral("page-browser"), makePageBrowserPage},
        {QStringLiteral("panel-browsers"), makePanelBrowsersPage},
        {QStringLiteral("editing-panes"), makeEditingPanesPage},
        {QStringLiteral("page-preview"), makePreviewPage},
        {QStringLiteral("browser-menus"), makeBrowserMenusPage},
    };
}

namespace {

class PaintedPage : public QWidget {
public:
    PaintedPage(const QSize& size, std::function<void(QPainter&)> paint)
        : mPaint(std::move(paint))
    {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xEC, 0xEC, 0xEC));
        // Runs again on each repaint, so the callback must give the same result when called
        // repeatedly.
        mPaint(p);
    }

private:
    std::function<void(QPainter&)> mPaint;
};

}  // namespace

QWidget* paintedPage(const QSize& size, std::function<void(QPainter&)> paint)
{
    return new PaintedPage(size, std::move(paint));
}

void galleryCaption(QPainter& p, const QRectF& r, const QString& text)
{
    // Keeps the caption's font and pen from leaking into the next sample.
    p.save();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    p.setFont(font);
    p.setPen(QColor(0x50, 0x50, 0x50));
    p.drawText(r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
    p.restore();
}
