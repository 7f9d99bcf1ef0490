// Opens one output-setting dialog over a plain window and keeps it up, to look at by
// hand: show_setting_dialog filename|pdf|tiff|jpeg|pdfcomp
#include <Bundle.h>
#include <FileNameSettingCntlr.h>
#include <FileOptionSettingCntlr.h>
#include <QvUI.h>

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // value(1) gives an empty string when the argument is absent, which the usage check further
    // down relies on.
    const QString which = app.arguments().value(1);
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
    QvUI::loadDefaultUIImageParts();
    QvWindow parent;
    parent.setWindowTitle(QStringLiteral("Output"));
    parent.resize(720, 520);
    parent.show();
    auto model = std::make_shared<OutputModel>();
    model->setFreeFileName(QStringLiteral("Invoice"));
    model->setIsUseFNSetting(true);
    model->setIsAddDateTime(true);
    model->setIsAddNumber(true);
    model->setStartNum(7);
    model->setIsAddOCR(true);
    // Fires once app.exec() handles events. Capturing by reference holds because the locals of
    // main live until exec returns.
    QTimer::singleShot(300, [&] {
        if (which == QLatin1String("filename")) {
            FileNameSettingCntlr::sharedFileNameSettingCntlr()->runModalFileNameSetting(&parent, model);
            return;
        }
        // Words other than tiff and jpeg end up as PDF, so pdfcomp opens the PDF options first.
        model->setFileFormatType(which == QLatin1String("tiff")   ? OutputModel::FileFormat_TIFF
                                 : which == QLatin1String("jpeg") ? OutputModel::FileFormat_JPEG
                                                                  : OutputModel::FileFormat_PDF);
        FileOptionSettingCntlr* cntlr = FileOptionSettingCntlr::sharedFileOptionSettingCntlr();
        cntlr->runModalFileOptionSetting(&parent, model);
        // The inner timer fires after the outer lambda has returned, so it copies the cntlr
        // pointer instead of referring to a local that is gone.
        if (which == QLatin1String("pdfcomp"))
            QTimer::singleShot(300, [cntlr] { cntlr->runModalCompSetting(nullptr); });
    });
    // Returning before exec means the timer set above never fires and no dialog opens.
    if (which.isEmpty()) {
        std::fprintf(stderr, "usage: show_setting_dialog filename|pdf|tiff|jpeg|pdfcomp\n");
        return 2;
    }
    return app.exec();
}
