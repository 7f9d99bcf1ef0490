/* The PDF library: writes scanned pages into a PDF file as they come (JPEG colour and grey,
 * CCITT G4 bilevel), optionally as PDF/A-2b and with an invisible OCR text layer. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One document per open file. Calls on one document are serialized by the document itself;
 * two documents may be used on different threads at the same time. They share only the OCR
 * workers of the process, one a core, which recognise the pages of every document in the
 * order they come. DLBN_destroy must not race with other calls on the same document. */
typedef struct DLBN_Document DLBN_Document;

/* Results. 0 is success; every failure is negative. */
enum {
    DLBN_OK = 0,
    DLBN_ERR_PARAM = -1001,       /* a null pointer, a code outside its set, a bad block */
    DLBN_ERR_STATE = -1002,       /* a call out of order (open while open, profile after a page) */
    DLBN_ERR_MEMORY = -1003,
    DLBN_ERR_LOAD_MODULE = -1004, /* the OCR engine or a language data file cannot be loaded */
    DLBN_ERR_CREATE = -1005,      /* the file cannot be created at the path */
    DLBN_ERR_WRITE = -1006,       /* writing, flushing or renaming failed; the file is dropped */
    DLBN_ERR_ENCODE = -1007,      /* the image encoder failed */
    DLBN_ERR_OCR = -1008,         /* recognition of a page failed */
    DLBN_ERR_NOT_OPEN = -1009,    /* no file is open */
    DLBN_ERR_NO_PAGE = -1010      /* closed without any page: no file is written */
};

/* Compression modes of DLBN_exmodeset. */
enum {
    DLBN_MODE_STANDARD = 0,
    DLBN_MODE_HIGH_COMPRESSION = 2 /* JPEG with optimized Huffman tables */
};

/* OCR language bits of DLBN_exmodeset; several may be combined. The sub-language picks a
 * variant of one bit: 256 makes bit 4 Traditional Chinese, 3 makes bit 8 Russian. */
enum {
    DLBN_LANG_JAPANESE = 1,
    DLBN_LANG_ENGLISH = 2,
    DLBN_LANG_CHINESE = 4,
    DLBN_LANG_FRENCH = 8,
    DLBN_LANG_ITALIAN = 16,
    DLBN_LANG_GERMAN = 32,
    DLBN_LANG_SPANISH = 64,
    DLBN_LANG_DUTCH = 128,
    DLBN_LANG_PORTUGUESE = 256,
    DLBN_LANG_TURKISH = 8192
};
enum {
    DLBN_SUBLANG_NONE = 0,
    DLBN_SUBLANG_RUSSIAN = 3,
    DLBN_SUBLANG_TURKISH = 5,
    DLBN_SUBLANG_TRADITIONAL_CHINESE = 256
};

/* Sub-modes of DLBN_submodeset and their blocks. */
enum {
    DLBN_SUBMODE_QUALITY = 50, /* DLBN_QualityBlock */
    DLBN_SUBMODE_PROFILE = 150 /* DLBN_ProfileBlock */
};
enum {
    DLBN_PROFILE_PDF = 497,
    DLBN_PROFILE_PDFA = 1008 /* PDF/A-2b */
};

typedef struct DLBN_ProfileBlock {
    int16_t version;  /* 1 */
    int16_t length;   /* 16 */
    int32_t profile;  /* DLBN_PROFILE_PDF or DLBN_PROFILE_PDFA */
    int32_t reserved1;
    int32_t reserved2;
} DLBN_ProfileBlock;

typedef struct DLBN_QualityBlock {
    int16_t version;  /* 1 */
    int16_t length;   /* 8 */
    int32_t quality;  /* JPEG quality 1 to 100 */
} DLBN_QualityBlock;

/* Pixel types of a page. */
enum {
    DLBN_PIXEL_BILEVEL = 33, /* 1 bit, first pixel in the high bit, 1 is black */
    DLBN_PIXEL_GREY = 8,     /* 8 bits, 0 is black */
    DLBN_PIXEL_COLOUR = 136  /* 3 bytes blue, green, red; or, when a row holds 4 bytes per
                                pixel, red, green, blue and an unused byte */
};

typedef struct DLBN_PageImage {
    const void* pixels;
    int32_t bytesPerRow;
    int32_t width;
    int32_t height;       /* at most 65535 */
    int32_t xResolution;  /* dots per inch */
    int32_t yResolution;
    int32_t pixelType;    /* DLBN_PIXEL_* */
    int32_t reserved1;
    int32_t reserved2;
} DLBN_PageImage;

/* The part of the image that becomes the page: x and y 0, width and height within the image. */
typedef struct DLBN_PageRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
} DLBN_PageRect;

DLBN_Document* DLBN_create(void);
/* Drops an open file without writing it. */
void DLBN_destroy(DLBN_Document* doc);

/* Before a file is opened: compression mode and OCR languages (0, 0 for none). Loads the OCR
 * engine for the languages; a missing language data file answers DLBN_ERR_LOAD_MODULE. The
 * data are read from $TESSDATA_PREFIX, else from the system's tessdata folder. */
int32_t DLBN_exmodeset(DLBN_Document* doc, int32_t mode, int32_t langBits, int32_t subLang);

/* Opens a file at a UTF-8 path. ocrFlag 1 gives every page a text layer in the languages set
 * by DLBN_exmodeset. The pages go into a hidden file beside the path, which becomes the path
 * only when DLBN_exclose succeeds. reserved: pass 0. */
int32_t DLBN_exopen(DLBN_Document* doc, const char* path, int32_t ocrFlag, int32_t reserved);

/* Sets a sub-mode. The quality applies to the next page; the profile must be set before the
 * first page of the file (DLBN_ERR_STATE after it). */
int32_t DLBN_submodeset(DLBN_Document* doc, int32_t subMode, const void* block);

/* Encodes one page and appends it to the file. With OCR the call returns once the image is
 * written; the page's text follows when it has been recognised, and a page the engine cannot
 * read stays without text. A page whose recognition cannot have its memory is never left
 * without its text: DLBN_exclose fails with DLBN_ERR_MEMORY and writes nothing, and the
 * pages after it are taken without being recognised. While twice as many pages
 * as there are OCR workers wait for their text, the call waits for the first of them; the
 * workers are as many as there are cores and as the memory that can be had allows. A failed page leaves the pages before it intact;
 * after a write failure the file can only be closed, which drops it, and the failure may show
 * at a later call than the page's own. */
int32_t DLBN_spmake(DLBN_Document* doc, const DLBN_PageImage* image, const DLBN_PageRect* rect);

/* Waits for the text of the pages still being recognised, finishes the file and puts it at
 * its path. The document is closed afterwards whatever the result; on failure nothing is left
 * at the path or beside it. flags: pass 0. */
int32_t DLBN_exclose(DLBN_Document* doc, int32_t flags);

/* Why the document's last call failed at the system, when it answered DLBN_ERR_CREATE or
 * DLBN_ERR_WRITE: the errno of the first system call of the file that failed (a full disk,
 * a file-size limit, a folder refused). 0 after any other result, and when the system was
 * not to blame. */
int32_t DLBN_syserror(DLBN_Document* doc);

/* A fixed English text for a result, for logs; never formatted. */
const char* DLBN_resultText(int32_t result);

#ifdef __cplusplus
}
#endif
