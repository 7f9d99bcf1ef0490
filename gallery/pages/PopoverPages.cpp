// The setting popover's balloon on every side, and the setting pop-ups closed and open,
// with their situation-dependent rows and the plug-in rows of the output type.
#include "GalleryPage.h"

#include "ColorModePopUpButton.h"
#include "FileFormatPopUpButton.h"
#include "FileNameDateTimePopUpButton.h"
#include "FileNameNumberPopUpButton.h"
#include "FileSavePopUpButton.h"
#include "OutputTypePopUpButton.h"
#include "PDFCompPopUpButton.h"
#include "PDFOCRLangPopUpButton.h"
#include "PaperSizePopUpButton.h"
#include "QvApplicationDelegate.h"
#include "QvPopoverWindowContentView.h"
#include "ResolutionPopUpButton.h"
#include "ScanBtnStatusPopUpButton.h"
#include "ScanSidePopUpButton.h"
#include "SkewPopUpButton.h"

#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

// The label comes back without a parent; the layout it is added to hands it over to the cell.
QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// The plug-in list of the output-type page: a title and an icon that loads, one without an
// icon file, one without a title whose icon file is broken, one whose icon file is huge.
struct GalleryPluginDelegate : QvApplicationDelegate {
    // Removed with its contents when the delegate goes, so the icon paths given out below lead
    // nowhere after that.
    QTemporaryDir dir;
    // The order counts: a plug-in's position here is the index reported for it.
    QStringList ids{QStringLiteral("cloud"), QStringLiteral("noicon"), QStringLiteral("untitled"),
                    QStringLiteral("huge")};
    // Writes the icon files that the cases need. For "noicon" nothing is written, which is what
    // makes its file missing.
    GalleryPluginDelegate()
    {
        QImage icon(32, 32, QImage::Format_ARGB32);
        icon.fill(Qt::transparent);
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x2E, 0x86, 0xDE));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(2, 8, 28, 18));
        p.end();
        icon.save(dir.filePath(QStringLiteral("cloud.png")));
        // One pixel over the limit in width alone; the height of 8 keeps the file small.
        QImage huge(OutputTypePopUpButton::kMaxIconSide + 1, 8, QImage::Format_RGB32);
        huge.fill(Qt::red);
        huge.save(dir.filePath(QStringLiteral("huge.png")));
        // The name ends in .png but the bytes are no image, so the file is found and cannot be
        // decoded. The local QFile flushes and closes itself at the end of the constructor.
        QFile broken(dir.filePath(QStringLiteral("broken.png")));
        if (broken.open(QIODevice::WriteOnly))
            broken.write("not an image");
    }
    bool isVisibleSettingWindow() const override { return false; }
    void setStateInfoStrForProcWinForPfm(const QVariantList&) override {}
    // Answers two types: 1 gives the title, 4 the icon path, and anything else a null string.
    // "untitled" gets a null title as well, which leaves the menu to cope without one.
    QString valueForPluginIDWithType(const QString& pluginID, int type) override
    {
        if (type == 1)
            return pluginID == QLatin1String("untitled") ? QString() : QStringLiteral("Plug-in \"%1\"").arg(pluginID);
        if (type != 4)
            return QString();
        if (pluginID == QLatin1String("cloud"))
            return dir.filePath(QStringLiteral("cloud.png"));
        if (pluginID == QLatin1String("untitled"))
            return dir.filePath(QStringLiteral("broken.png"));
        if (pluginID == QLatin1String("huge"))
            return dir.filePath(QStringLiteral("huge.png"));
        // "noicon" ends up here, as would an unknown identifier, with a path at which no file was
        // created.
        return dir.filePath(QStringLiteral("missing.png"));
    }
    int indexOfPluginInfoListByPluginID(const QString& pluginID) const override { return int(ids.indexOf(pluginID)); }
};

// A pop-up as it sits closed, and under it its menu as it opens.
QWidget* popUpSample(QvPopUpButton* popUp, const QString& text)
{
    auto* cell = new QWidget;
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(4, 4, 4, 4);
    column->addWidget(caption(text));
    popUp->setMinimumWidth(170);
    column->addWidget(popUp);
    auto* open = new QListView;
    // The list shows the button's own model, not a copy, so its rows are the ones the menu has.
    open->setModel(popUp->model());
    open->setIconSize(QSize(QvPopUpButton::kMenuIconSize, QvPopUpButton::kMenuIconSize));
    // With nothing selected currentIndex() is -1, which makes an invalid model index, and the list
    // then marks no row.
    open->setCurrentIndex(popUp->model()->index(popUp->currentIndex(), 0));
    // 20 pixels a row and 6 more: four rows give 86, and an empty menu still gets the height of
    // one row. The count is taken now, so the menu has to be filled before the button comes here.
    open->setFixedHeight(std::max(1, popUp->count()) * 20 + 6);
    column->addWidget(open);
    column->addStretch();
    return cell;
}

}  // namespace

QWidget* makePopoverBalloonsPage()
{
    auto* page = new QWidget;
    // A plain child widget does not paint its own background, so the Window colour set below would
    // not show without this.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEC));
    page->setPalette(palette);
    auto* grid = new QGridLayout(page);
    // The last value is far beyond both sides of the 200 by 110 balloon, to show what the view
    // makes of a distance that cannot fit.
    const qreal values[] = {0, 40, 1000};
    const char* const sides[] = {"left", "top-left (as top)", "top", "top-right (as right)",
                                 "right", "bottom-right (as bottom)", "bottom", "bottom-left (as left)"};
    for (int side = 0; side < 8; ++side) {
        for (int v = 0; v < 3; ++v) {
            auto* cell = new QWidget;
            auto* column = new QVBoxLayout(cell);
            auto* balloon = new QvPopoverWindowContentView;
            balloon->setFixedSize(200, 110);
            balloon->setRectEdge(side);
            balloon->setValueFromCorner(values[v]);
            column->addWidget(balloon);
            column->addWidget(caption(QStringLiteral("side %1 %2, value %3").arg(side).arg(QLatin1String(sides[side])).arg(values[v])));
            grid->addWidget(cell, v, side);
        }
    }
    return page;
}

QWidget* makeSettingPopUpsPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    QList<QWidget*> cells;
    // A button must be filled and have its selection before it is passed here, since popUpSample()
    // reads the row count and the current row at once.
    const auto add = [&cells](QvPopUpButton* popUp, const QString& text) { cells << popUpSample(popUp, text); };

    auto* colour = new ColorModePopUpButton;
    colour->fillMenu(false);
    add(colour, QStringLiteral("colour mode, no photo mode"));
    colour = new ColorModePopUpButton;
    colour->fillMenu(true);
    colour->selectItemWithTag(4);
    add(colour, QStringLiteral("colour mode, photo mode (0x819A)"));
    const auto filled = [](QvPopUpButton* popUp) {
        popUp->awakeFromNib();
        return popUp;
    };
    add(filled(new PaperSizePopUpButton), QStringLiteral("paper size"));
    add(filled(new ResolutionPopUpButton), QStringLiteral("resolution"));
    add(filled(new ScanSidePopUpButton), QStringLiteral("scan side"));
    add(filled(new SkewPopUpButton), QStringLiteral("skew"));
    auto* scanButton = new ScanBtnStatusPopUpButton;
    scanButton->fillMenu(false);
    add(scanButton, QStringLiteral("scanner button, one button"));
    scanButton = new ScanBtnStatusPopUpButton;
    scanButton->fillMenu(true);
    add(scanButton, QStringLiteral("scanner button, job buttons"));

    add(filled(new FileFormatPopUpButton), QStringLiteral("file format, base menu"));
    auto* format = new FileFormatPopUpButton;
    format->awakeFromNib();
    // Both calls need the same identifier: the first files the list 2, 0 under it, the second
    // switches the button over to that list.
    format->addOtherMenu(QList<qint32>{2, 0}, QStringLiteral("jp.plugin"));
    format->changeMenuByPluginID(QStringLiteral("jp.plugin"));
    add(format, QStringLiteral("file format, a plug-in's menu (2, 0)"));
    auto* save = new FileSavePopUpButton;
    save->awakeFromNib();
    add(save, QStringLiteral("save folder, none chosen"));
    save = new FileSavePopUpButton;
    save->awakeFromNib();
    save->changeItemWithTag(FileSavePopUpButton::kCustomFolderTag, QStringLiteral("/home/user/Scans"));
    save->selectItemWithTag(FileSavePopUpButton::kCustomFolderTag);
    add(save, QStringLiteral("save folder, custom folder chosen"));
    auto* date = new FileNameDateTimePopUpButton;
    date->fillMenu(false);
    add(date, QStringLiteral("date, other localizations"));
    date = new FileNameDateTimePopUpButton;
    date->fillMenu(true);
    add(date, QStringLiteral("date, \"ja\""));
    add(filled(new FileNameNumberPopUpButton), QStringLiteral("number digits"));
    add(filled(new PDFCompPopUpButton), QStringLiteral("PDF compression"));
    add(filled(new PDFOCRLangPopUpButton), QStringLiteral("OCR language, full list"));
    auto* ocr = new PDFOCRLangPopUpButton;
    ocr->awakeFromNib();
    ocr->remakeMenuList(true, 5);
    add(ocr, QStringLiteral("OCR language, PDF/A, German"));

    auto* output = new OutputTypePopUpButton;
    output->awakeFromNib();
    {
        GalleryPluginDelegate plugins;
        // The delegate is installed just for the call that remakes the menu from the plug-in
        // identifiers. It is taken out again before the block ends, because plugins is destroyed
        // there and the shared pointer would dangle.
        QvApplicationDelegate::setShared(&plugins);
        output->remakeMenuList(plugins.ids);
        QvApplicationDelegate::setShared(nullptr);
    }
    // Tag 3 matches the place of "huge" in ids, the row that the caption calls disabled.
    output->setEnabledItemWithTag(false, 3);
    add(output, QStringLiteral("output type: icon, no icon file, broken icon without title, huge icon (disabled)"));
    auto* none = new ColorModePopUpButton;
    none->fillMenu(false);
    none->selectItemWithTag(2);
    add(none, QStringLiteral("a code not held: nothing selected"));

    // Cells fill the grid row by row: the twentieth, at index 19, goes to row 2, column 5.
    const int columns = 7;
    for (int i = 0; i < cells.size(); ++i)
        grid->addWidget(cells.at(i), i / columns, i % columns, Qt::AlignTop);
    return page;
}
