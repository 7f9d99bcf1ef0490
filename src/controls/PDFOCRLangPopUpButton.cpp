/*
 * Rebuilds the language list from one fixed table, leaving out the rows that isConvertableWithPDFA
 * refuses when the list is restricted.
 */
#include "PDFOCRLangPopUpButton.h"

#include "QV_Message.h"

const std::array<QvPopUpRow, 13> PDFOCRLangPopUpButton::sPDFOCRLangInfo = {{
    {"OCRLang_JE", 0},
    {"OCRLang_Jap", 1},
    {"OCRLang_Eng", 2},
    {"OCRLang_Spa", 3},
    {"OCRLang_Fre", 4},
    {"OCRLang_Deu", 5},
    {"OCRLang_Ity", 6},
    {"OCRLang_Ned", 7},
    {"OCRLang_zhCn", 8},
    {"OCRLang_zhTW", 9},
    {"OCRLang_Pt", 10},
    {"OCRLang_Ru", 11},
    {"OCRLang_Tr", 12},
}};

void PDFOCRLangPopUpButton::awakeFromNib()
{
    clear();
    remakeMenuList(false, kEnglish);
}

bool PDFOCRLangPopUpButton::isConvertableWithPDFA(qint32 ocrLangType)
{
    return (ocrLangType >= 2 && ocrLangType <= 7) || ocrLangType == 10;
}

void PDFOCRLangPopUpButton::remakeMenuList(bool isPDFA, qint32 ocrLangType)
{
    const bool isRestricted = isPDFA && isEnabled() && count() > 0;
    if (isRestricted && !isConvertableWithPDFA(ocrLangType)) {
        // This has to come before clear(): the alert names the language by currentText(), which
        // needs the old items.
        QV_Message::showErrorPanel(QStringLiteral("Err_NotCreatePdfAFromOCRLang"),
                                   QVariantMap{{QString::fromLatin1(kErrInfo_OCRLangSetting), currentText()}});
        ocrLangType = kEnglish;
    }
    // Listeners don't hear the passing selection changes of the rebuild. The earlier blocking
    // state is put back before the final selection, so that one can be heard.
    const bool wasBlocked = blockSignals(true);
    clear();
    for (const QvPopUpRow& row : sPDFOCRLangInfo)
        if (!isRestricted || isConvertableWithPDFA(row.tag))
            addItemsWithTable(&row, 1);
    blockSignals(wasBlocked);
    selectItemWithTag(ocrLangType);
}
