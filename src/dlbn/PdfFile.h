// The file side of a PDF being written: numbered objects appended as they come, the
// cross-reference table at the end, all in a hidden file beside the path until it is finished.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dlbn {

// Numbers in PDF syntax whatever the process's locale.
std::string pdfNumber(double value);
std::string pdfNumber(int64_t value);
inline std::string pdfNumber(int value) { return pdfNumber(static_cast<int64_t>(value)); }
std::string pdfRef(int object);

std::vector<uint8_t> flate(const uint8_t* data, size_t size);
inline std::vector<uint8_t> flate(const std::string& s)
{
    return flate(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

class PdfFile {
public:
    PdfFile() = default;
    ~PdfFile();
    PdfFile(const PdfFile&) = delete;
    PdfFile& operator=(const PdfFile&) = delete;

    // DLBN_OK, or DLBN_ERR_CREATE when no file can be made beside the path.
    int32_t create(const std::string& path);

    int reserveObject();
    // One whole object: "n 0 obj", the body, "endobj".
    void putObject(int object, std::string_view body);
    // A stream object; dictionary holds the entries without /Length.
    void putStream(int object, std::string_view dictionary, const uint8_t* data, size_t size);
    void putStream(int object, std::string_view dictionary, const std::vector<uint8_t>& data)
    {
        putStream(object, dictionary, data.data(), data.size());
    }

    // Hands what is buffered to the system, so that each page is in the file when its call
    // returns and a failing disk shows at that page, and starts writing it out, so that the
    // sync at the end has little left to wait for.
    void flush();
    bool failed() const { return mFailed; }
    // errno of the system call that failed first: making the file, a write, the sync, the
    // rename; 0 while none has.
    int systemError() const { return mSystemError; }

    // Writes the cross-reference table and trailer, makes the file durable and moves it to
    // the path. DLBN_OK or DLBN_ERR_WRITE; on failure the hidden file is removed.
    int32_t finish(int root, int info, const std::string& idHex);
    // Removes the hidden file.
    void discard();

private:
    void put(std::string_view text) { put(text.data(), text.size()); }
    void put(const void* data, size_t size);
    void flushBuffer();
    void writeOut(const char* data, size_t size);
    void beginObject(int object);
    void noteFailure(int error);

    int mFd = -1;
    std::string mPath;
    std::string mTempPath;
    std::vector<char> mBuffer;
    uint64_t mOffset = 0;
    uint64_t mWrittenBack = 0;
    std::vector<uint64_t> mObjectOffsets; // index object - 1; 0 while not written
    bool mFailed = false;
    int mSystemError = 0;
};

} // namespace dlbn
