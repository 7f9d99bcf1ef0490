/*
 * Formats one moment in time into the two date spellings a PDF carries and sets them into the
 * texts that hold them. The constructor does all the date work, from a single local time, so the
 * dictionary and the packet cannot name different moments. Both methods only join the stored
 * strings with fixed text and can be called in either order, repeatedly.
 */
#include "PdfaMetadata.h"

#include <cstdio>
#include <cstdlib>

namespace dlbn {

PdfaMetadata::PdfaMetadata(std::time_t created)
{
    std::tm t{};
    localtime_r(&created, &t);
    // Minutes east of UTC. The sign is split off first because division and remainder keep a
    // negative sign: -12600 seconds become -210, then '-', 3 and 30, printed as -03'30'.
    const long offset = t.tm_gmtoff / 60;
    const char sign = offset < 0 ? '-' : '+';
    const long hours = std::labs(offset) / 60;
    const long minutes = std::labs(offset) % 60;
    char text[64];
    std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d%c%02ld'%02ld'", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, sign, hours, minutes);
    mPdfDate = text;
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, sign, hours, minutes);
    mXmpDate = text;
}

std::string PdfaMetadata::infoDictionary() const
{
    return std::string("<< /Producer (") + kProducer + ") /CreationDate (" + mPdfDate
            + ") /ModDate (" + mPdfDate + ") >>";
}

std::string PdfaMetadata::xmpPacket() const
{
    // The begin attribute holds the UTF-8 byte order mark, which tells a scanner the packet's
    // encoding.
    return std::string("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n")
            + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
              " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
              "  <rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
              "   <pdfaid:part>2</pdfaid:part>\n"
              "   <pdfaid:conformance>B</pdfaid:conformance>\n"
              "  </rdf:Description>\n"
              "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
              "   <xmp:CreateDate>" + mXmpDate + "</xmp:CreateDate>\n"
              "   <xmp:ModifyDate>" + mXmpDate + "</xmp:ModifyDate>\n"
              "   <xmp:MetadataDate>" + mXmpDate + "</xmp:MetadataDate>\n"
              "  </rdf:Description>\n"
              "  <rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
              "   <pdf:Producer>" + kProducer + "</pdf:Producer>\n"
              "  </rdf:Description>\n"
              " </rdf:RDF>\n"
              "</x:xmpmeta>\n"
              "<?xpacket end=\"w\"?>";
}

} // namespace dlbn
