// The file-option dialog of an output preset: the page split, PDF/A, compression and OCR
// of a PDF output (with the compression level over it), the page split of a TIFF output,
// the compression level of a JPEG output. PNG has no options.
#pragma once

#include <OutputModel.h>
#include <QvWindow.h>

#include <QObject>
#include <QPointer>
#include <QRect>

class FileOptionStepper;
class PDFCompPopUpButton;
class PDFOCRLangPopUpButton;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QRadioButton;
class QV_FTextField;
class QvButton;
class QvSlider;


class FileOptionSettingCntlr : public QObject {
    Q_OBJECT
public:
    // Control tags of the PDF/TIFF panel and of the compression panel.
    enum : int { MultiTitleTag = 100, AllPageRadioTag = 101, PartPageRadioTag = 102, PageCountFieldTag = 103,
                 PageCountStepperTag = 104, PDFACheckTag = 105, CompCaptionTag = 106, CompPopUpTag = 107,
                 CompDetailTag = 108, OCRCheckTag = 109, OCRLangPopUpTag = 110, PdfTiffCancelTag = 111,
                 PdfTiffOKTag = 112 };
    enum : int { CompCaptionLevelTag = 200, CompSliderTag = 204, CompMark5Tag = 205, CompMark3Tag = 206,
                 CompMark1Tag = 207, CompCancelTag = 208, CompOKTag = 209 };
    static constexpr int kMaxPageCount = 9999;

    static FileOptionSettingCntlr* sharedFileOptionSettingCntlr();
    void terminateFileOptionSettingCntlr();
    QvWindow* pdfTiffSettingPanel() const { return mPdfTiffSettingPanel; }
    QvWindow* compSettingPanel() const { return mCompSettingPanel; }

    // Opens the panel of the preset's format window-modal over parentWindow; PNG (or any
    // other format), a missing window or preset opens nothing.
    void runModalFileOptionSetting(QvWindow* parentWindow, const OutputModelPtr& outputModel);

    void runModalCompSetting(QObject* sender);
    void closePdfTiffSetting(QObject* sender);
    void closeCompSetting(QObject* sender);
    void changeMultiRdBtn(QObject* sender);
    void changeMultiValue(QObject* sender);
    void changePDFType(QObject* sender);
    void changeAddOCR(QObject* sender);
    void controlTextDidChange(QLineEdit* field);

    OutputModelPtr tmpFileOptionOutputModel() const { return mTmpFileOptionOutputModel; }
    void setTmpFileOptionOutputModel(const OutputModelPtr& outputModel) { mTmpFileOptionOutputModel = outputModel; }
    qint32 tmpCompRate_PDF() const { return mTmpCompRate_PDF; }
    void setTmpCompRate_PDF(qint32 compRate) { mTmpCompRate_PDF = compRate; }

    void selectCellAtRowMultiRdBtn(int row);
    int selectedRowMultiRdBtn() const;

private:
    FileOptionSettingCntlr();
    ~FileOptionSettingCntlr() override;

    void awakeFromNib();
    void buildPdfTiffPanel();
    void buildCompPanel();
    void initFileOptionWindow();
    void initFileOptionCntlr();
    void selectChangeRdBtn();
    void updateOCRCntlr(bool isAddOCR);
    void updateOCRLangCntlr();
    void updateOCRLangCntlrWithOCRLangType(qint32 ocrLangType);
    void adjustLayoutInPDF();
    void adjustLayoutInTIFF();
    void adjustLayoutInComp();
    void endModal(QvWindow* panel);
    qint32 formatType() const;

    QPointer<QvWindow> mPdfTiffSettingPanel;
    QPointer<QvWindow> mCompSettingPanel;
    QFrame* mSeparate_PdfTiff = nullptr;
    QWidget* mPdfPart = nullptr;
    QRect mInitPdfWinRc;
    QRect mInitTiffWinRc;
    OutputModelPtr mTmpFileOptionOutputModel;
    qint32 mTmpCompRate_PDF = 3;

    QLabel* mMultiTitle = nullptr;
    QRadioButton* mAllPageRadio = nullptr;
    QRadioButton* mPartPageRadio = nullptr;
    QV_FTextField* mPageCountField = nullptr;
    FileOptionStepper* mPageCountStepper = nullptr;
    QCheckBox* mPDFACheck = nullptr;
    QLabel* mCompCaption = nullptr;
    PDFCompPopUpButton* mCompPopUp = nullptr;
    QvButton* mCompDetailButton = nullptr;
    QCheckBox* mOCRCheck = nullptr;
    PDFOCRLangPopUpButton* mOCRLangPopUp = nullptr;
    QvButton* mPdfTiffCancelButton = nullptr;
    QvButton* mPdfTiffOKButton = nullptr;

    QLabel* mCompLevelCaption = nullptr;
    QvSlider* mCompSlider = nullptr;
    QLabel* mCompMarks[3] = {};
    QvButton* mCompCancelButton = nullptr;
    QvButton* mCompOKButton = nullptr;
};
