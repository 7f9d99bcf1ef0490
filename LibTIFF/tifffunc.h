// libtifffunc: byte-level TIFF functions of the TIFF page writer: convert a one-page file to
// little-endian order in place, and append one-page files to a multi-page file by relinking directories.
#pragma once

#include <cstdint>
#include <cstdio>

// The host byte order as a TIFF byte-order mark: 0x4949 on a little-endian host, 0x4D4D on a
// big-endian one. ConcatTiff and ConvertII set it; it holds the right value from the start.
extern uint32_t MyEndian;

// Results of ConcatTiff, ConvertII and SearchLinkPos, which never throw.
enum : uint32_t {
    TiffFunc_NoErr = 0,
    TiffFunc_NotTiffErr = 1,     // not a TIFF of the expected byte order, a broken directory chain,
                                 // directories that overlap, directories and values that together
                                 // would pass the file's size, or a file these functions cannot
                                 // rewrite correctly
    TiffFunc_OpenFirstErr = 2,   // the first (or only) file cannot be opened
    TiffFunc_OpenSecondErr = 3,  // the second file cannot be opened
    TiffFunc_SeekErr = 4,        // positioning in a file failed
    TiffFunc_ReadErr = 6,        // reading failed, a structure runs past the end of the file,
                                 // or memory ran out
    TiffFunc_WriteErr = 8,       // writing failed
    TiffFunc_CloseFirstErr = 10, // closing the first file failed
    TiffFunc_CloseSecondErr = 11,// closing the second file failed
    TiffFunc_TooLargeErr = 12,   // the result would pass the 4 GiB that 32-bit TIFF offsets reach
};

// Appends the little-endian TIFF file at onePagePath (UTF-8) to the little-endian TIFF file at
// multiPagePath, whose last directory then links to the appended one(s). The appended file starts
// on a word boundary. On any failure but a failed close the multi-page file is left as it was.
uint32_t ConcatTiff(const char *multiPagePath, const char *onePagePath);

// Rewrites a big-endian TIFF file in place as little-endian: header, every image directory, the
// values they point to and, for uncompressed samples wider than 8 bits, the pixel data. A
// little-endian file answers 0 untouched. The file is checked whole before the first byte changes.
uint32_t ConvertII(const char *path);

// Walks the directory chain of an open little-endian TIFF file. With linkCount all ones it walks
// to the end and sets linkCount to the number of directories; otherwise it takes linkCount links
// (link 1 is the header's). Sets nextOffset to the value of the last link taken, linkPos to its
// position and fileSize to the file's size (0xFFFFFFFF for 4 GiB or more); leaves the file at its end.
// Answers 1 when the chain ends before linkCount links, loops, or has directories that overlap.
uint32_t SearchLinkPos(FILE *file, uint32_t &linkCount, uint32_t &nextOffset, uint32_t &linkPos,
                       uint32_t &fileSize);

// errno of the system call whose failure made the last ConcatTiff, ConvertII or SearchLinkPos of
// this thread fail; 0 when it did not fail, or failed for another reason (a file that is no TIFF
// of ours, one that ends early, too little memory).
int TiffFuncSystemError();

// Size of an open file, which is left positioned at its end; -1 when it cannot be told or is 2 GiB or more.
int32_t GetFileSize(FILE *file);

// The value when flag is set, else the value with its bytes reversed.
uint32_t GetUInt32Value(uint32_t value, bool flag);
uint16_t GetUInt16Value(uint16_t value, bool flag);
