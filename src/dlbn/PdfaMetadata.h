// The document-information dictionary and, for PDF/A-2b, the XMP packet that repeats it with
// the PDF/A identification; both say the same, as PDF/A requires.
#pragma once

#include <ctime>
#include <string>

namespace dlbn {

class PdfaMetadata {
public:
    static constexpr const char* kProducer = "Vynalis";

    explicit PdfaMetadata(std::time_t created);

    std::string infoDictionary() const;
    std::string xmpPacket() const;

private:
    std::string mPdfDate; // D:YYYYMMDDHHmmSS+HH'mm'
    std::string mXmpDate; // YYYY-MM-DDTHH:mm:SS+HH:mm
};

} // namespace dlbn
