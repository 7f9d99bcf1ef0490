// The pop-up of the OCR languages (OCRLangType) of a PDF output; only the languages a
// PDF/A file can carry while PDF/A is asked for.
#pragma once

#include "QvPopUpButton.h"

#include <array>

class PDFOCRLangPopUpButton : public QvPopUpButton {
    Q_OBJECT
public:
    static const std::array<QvPopUpRow, 13> sPDFOCRLangInfo;
    static constexpr qint32 kEnglish = 2;

    using QvPopUpButton::QvPopUpButton;
    // The full list, English selected.
    void awakeFromNib() override;

    static bool isConvertableWithPDFA(qint32 ocrLangType);
    // Rebuilds the list (restricted to PDF/A languages when isPDFA and the pop-up is enabled
    // and filled) and selects ocrLangType; a language PDF/A cannot carry is then said in an
    // alert and replaced by English.
    void remakeMenuList(bool isPDFA, qint32 ocrLangType);
};
