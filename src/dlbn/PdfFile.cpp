/*
 * Writes a PDF front to back through a buffer into a temporary file beside the target, which takes
 * the target's name only when everything has succeeded. Object numbers are reserved first and
 * their byte offsets noted as the objects are written; finish turns the offsets into the
 * cross-reference table. A write error is remembered rather than returned, later output is
 * dropped, and finish reports it. A file that is never finished is removed by the destructor.
 */
#include "PdfFile.h"

#include "dlbn.h"

#include <FileMode.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace dlbn {
namespace {

constexpr size_t kBufferSize = 1 << 20;

// The temporary file is created for its owner alone, so finish needs the mode an ordinary new file
// would get: a umask of 027 gives 0640. Without a Umask line in the status the result is 0644.
mode_t fileModeFromUmask()
{
    // Read rather than set: setting the umask to learn it would race with other threads.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(0666 & ~std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 0644;
}

} // namespace

// Fixed notation, because PDF has no exponents, and to_chars, because it ignores the locale's
// decimal comma. Trailing zeros go: 12.5000 becomes 12.5 and 3.0000 becomes 3. A tiny negative
// such as -0.00001 is rounded to -0.0000, stripped to -0 and ends as 0.
std::string pdfNumber(double value)
{
    char text[64];
    auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
    std::string s(text, r.ptr);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    if (s == "-0")
        s = "0";
    return s;
}

std::string pdfNumber(int64_t value)
{
    char text[32];
    auto r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

std::string pdfRef(int object) { return pdfNumber(object) + " 0 R"; }

std::vector<uint8_t> flate(const uint8_t* data, size_t size)
{
    // With compressBound's room the output always fits, so a failure here means that zlib had no
    // memory.
    uLongf length = compressBound(static_cast<uLong>(size));
    std::vector<uint8_t> out(length);
    if (compress2(out.data(), &length, data, static_cast<uLong>(size), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::bad_alloc();
    out.resize(length);
    return out;
}

PdfFile::~PdfFile() { discard(); }

int32_t PdfFile::create(const std::string& path)
{
    mSystemError = 0;
    struct stat st;
    if (path.empty() || path.back() == '/')
        return DLBN_ERR_CREATE;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        mSystemError = EISDIR;
        return DLBN_ERR_CREATE;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // In the target's own folder, so that the rename in finish stays within one file system:
    // /out/a.pdf is written as /out/.a.pdf.XXXXXX, with the X's replaced by mkostemp.
    std::string pattern = folder + (folder == "/" ? "" : "/") + "." + name + ".XXXXXX";
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        mSystemError = errno;
        return DLBN_ERR_CREATE;
    }
    mFd = fd;
    mPath = path;
    mTempPath = temp.data();
    mBuffer.reserve(kBufferSize);
    mOffset = 0;
    mWrittenBack = 0;
    mObjectOffsets.clear();
    mFailed = false;
    // A binary comment after the header marks the file as binary for transfer programs.
    put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    return DLBN_OK;
}

int PdfFile::reserveObject()
{
    // Offset 0 stands for an object not written yet; no real object can start there, as the header
    // comes first.
    mObjectOffsets.push_back(0);
    return static_cast<int>(mObjectOffsets.size());
}

void PdfFile::beginObject(int object)
{
    // Noted before the object's first byte is put, since the cross-reference table has to point at
    // its number.
    mObjectOffsets[static_cast<size_t>(object - 1)] = mOffset;
    put(pdfNumber(object) + " 0 obj\n");
}

void PdfFile::putObject(int object, std::string_view body)
{
    beginObject(object);
    put(body);
    put("\nendobj\n");
}

void PdfFile::putStream(int object, std::string_view dictionary, const uint8_t* data, size_t size)
{
    beginObject(object);
    put("<< ");
    put(dictionary);
    put(" /Length " + pdfNumber(static_cast<int64_t>(size)) + " >>\nstream\n");
    put(data, size);
    put("\nendstream\nendobj\n");
}

void PdfFile::put(const void* data, size_t size)
{
    // Counts what was put, not what has reached the file, so offsets are right while bytes still
    // wait in the buffer.
    mOffset += size;
    if (mFailed)
        return;
    const char* bytes = static_cast<const char*>(data);
    // The buffer is emptied before a large block is written directly, which keeps the bytes in
    // order. A smaller block then starts the buffer anew.
    if (mBuffer.size() + size > kBufferSize) {
        flushBuffer();
        if (size >= kBufferSize) {
            writeOut(bytes, size);
            return;
        }
    }
    mBuffer.insert(mBuffer.end(), bytes, bytes + size);
}

void PdfFile::flush()
{
    flushBuffer();
    // Starts the disk writes for what was added since the last flush, leaving less for fdatasync
    // in finish. It is only a hint, so its result is not looked at.
    if (!mFailed && mOffset > mWrittenBack) {
        ::sync_file_range(mFd, static_cast<off_t>(mWrittenBack), static_cast<off_t>(mOffset - mWrittenBack),
                          SYNC_FILE_RANGE_WRITE);
        mWrittenBack = mOffset;
    }
}

void PdfFile::flushBuffer()
{
    if (!mBuffer.empty())
        writeOut(mBuffer.data(), mBuffer.size());
    mBuffer.clear();
}

void PdfFile::writeOut(const char* data, size_t size)
{
    // A write may take only part of the data; the rest is tried again until it is out or an error
    // sets mFailed.
    while (size > 0 && !mFailed) {
        const ssize_t n = ::write(mFd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            noteFailure(errno);
        } else {
            data += n;
            size -= static_cast<size_t>(n);
        }
    }
}

int32_t PdfFile::finish(int root, int info, const std::string& idHex)
{
    if (mFd < 0)
        return DLBN_ERR_NOT_OPEN;
    // Taken before the table is put, as startxref has to name the table's first byte.
    const uint64_t xref = mOffset;
    const size_t count = mObjectOffsets.size() + 1;
    put("xref\n0 " + pdfNumber(static_cast<int64_t>(count)) + "\n0000000000 65535 f \n");
    for (uint64_t offset : mObjectOffsets) {
        char entry[40];
        if (offset)
            std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(offset));
        else
            std::snprintf(entry, sizeof entry, "0000000000 00000 f \n");
        // Entries are exactly 20 bytes, so that a reader can find one by its number. Reserved
        // objects that were never written are listed as free.
        put(entry, 20);
    }
    put("trailer\n<< /Size " + pdfNumber(static_cast<int64_t>(count)) + " /Root " + pdfRef(root)
        + " /Info " + pdfRef(info) + " /ID [<" + idHex + "> <" + idHex + ">] >>\nstartxref\n"
        + pdfNumber(static_cast<int64_t>(xref)) + "\n%%EOF\n");
    flushBuffer();
    // Each step that fails says why; a later one is not tried.
    const auto step = [this](bool done) {
        if (!done)
            noteFailure(errno);
        return done;
    };
    bool ok = !mFailed;
    ok = ok && step(filemode::setMode(mFd, fileModeFromUmask()));
    // The data reaches the disk before the rename, so that after a crash the final name does not
    // stand for a file whose contents were lost.
    ok = ok && step(::fdatasync(mFd) == 0);
    // A file system may report a failed write only at the close.
    const bool closed = ::close(mFd) == 0;
    ok = ok && step(closed);
    // Reset even when the close failed, so that discard does not close a number that may by then
    // belong to another file.
    mFd = -1;
    ok = ok && step(::rename(mTempPath.c_str(), mPath.c_str()) == 0);
    if (!ok) {
        ::unlink(mTempPath.c_str());
        // Cleared on both ways out, so that discard leaves the name alone.
        mTempPath.clear();
        return DLBN_ERR_WRITE;
    }
    mTempPath.clear();
    return DLBN_OK;
}

void PdfFile::noteFailure(int error)
{
    // The first error is kept, as those after it are often only its consequences.
    if (!mFailed)
        mSystemError = error;
    mFailed = true;
}

// Can be called repeatedly: after finish, or a first discard, there is nothing left to close or
// remove.
void PdfFile::discard()
{
    if (mFd >= 0) {
        ::close(mFd);
        mFd = -1;
    }
    if (!mTempPath.empty()) {
        ::unlink(mTempPath.c_str());
        mTempPath.clear();
    }
}

} // namespace dlbn
