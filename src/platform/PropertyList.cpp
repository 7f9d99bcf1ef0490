#include "PropertyList.h"

#include "FileIO.h"

#include <plist/plist.h>
#include <pthread.h>

#include <cctype>
#include <cstring>
#include <algorithm>
#include <memory>
#include <vector>

namespace plist {
namespace {

// Seconds between the Unix epoch and the property-list epoch (2001-01-01).
constexpr qint64 kPlistEpochOffset = 978307200;

struct NodeDeleter {
    void operator()(plist_t n) const { plist_free(n); }
};
using NodePtr = std::unique_ptr<void, NodeDeleter>;

bool toVariant(plist_t node, int depth, QVariant* out, QString* error)
{
    if (depth > kMaxDepth) {
        *error = QStringLiteral("nesting too deep");
        return false;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        *out = boolValue(b != 0);
        return true;
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        *out = intValue(static_cast<qint64>(u));
        return true;
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        *out = realValue(d);
        return true;
    }
    case PLIST_STRING: {
        // By pointer and length: the copying getter asserts on an embedded NUL.
        uint64_t len = 0;
        const char* s = plist_get_string_ptr(node, &len);
        *out = QString::fromUtf8(s ? s : "", s ? static_cast<qsizetype>(len) : 0);
        return true;
    }
    case PLIST_KEY: {
        char* s = nullptr;
        plist_get_key_val(node, &s);
        *out = QString::fromUtf8(s ? s : "");
        free(s);
        return true;
    }
    case PLIST_DATA: {
        char* p = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &p, &len);
        *out = QByteArray(p ? p : "", static_cast<qsizetype>(p ? len : 0));
        free(p);
        return true;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        const qint64 ms = (static_cast<qint64>(sec) + kPlistEpochOffset) * 1000 + usec / 1000;
        *out = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        return true;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(static_cast<qsizetype>(n));
        for (uint32_t i = 0; i < n; ++i) {
            QVariant v;
            if (!toVariant(plist_array_get_item(node, i), depth + 1, &v, error))
                return false;
            list.append(v);
        }
        *out = list;
        return true;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            if (!item) {
                free(key);
                break;
            }
            QVariant v;
            const QString k = QString::fromUtf8(key ? key : "");
            free(key);
            if (!toVariant(item, depth + 1, &v, error)) {
                free(it);
                return false;
            }
            map.insert(k, v);
        }
        free(it);
        *out = map;
        return true;
    }
    default:
        *error = QStringLiteral("unsupported value kind");
        return false;
    }
}

plist_t fromVariant(const QVariant& v, int depth)
{
    if (depth > kMaxDepth)
        return nullptr;
    switch (kindOf(v)) {
    case Kind::Bool: return plist_new_bool(v.toBool() ? 1 : 0);
    case Kind::Integer:
        if (v.typeId() == QMetaType::ULongLong)
            return plist_new_uint(v.toULongLong());
        return plist_new_uint(static_cast<uint64_t>(v.toLongLong()));
    case Kind::Real: return plist_new_real(v.toDouble());
    case Kind::String: return plist_new_string(v.toString().toUtf8().constData());
    case Kind::Data: {
        const QByteArray b = v.toByteArray();
        return plist_new_data(b.constData(), static_cast<uint64_t>(b.size()));
    }
    case Kind::Date: {
        const qint64 ms = v.toDateTime().toMSecsSinceEpoch() - kPlistEpochOffset * 1000;
        qint64 sec = ms / 1000, rem = ms % 1000;
        if (rem < 0) {
            rem += 1000;
            --sec;
        }
        return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(rem * 1000));
    }
    case Kind::Array: {
        plist_t a = plist_new_array();
        for (const QVariant& item : v.toList()) {
            plist_t n = fromVariant(item, depth + 1);
            if (!n) {
                plist_free(a);
                return nullptr;
            }
            plist_array_append_item(a, n);
        }
        return a;
    }
    case Kind::Dict: {
        plist_t d = plist_new_dict();
        const QVariantMap m = v.toMap();
        for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
            plist_t n = fromVariant(*it, depth + 1);
            if (!n) {
                plist_free(d);
                return nullptr;
            }
            plist_dict_set_item(d, it.key().toUtf8().constData(), n);
        }
        return d;
    }
    case Kind::None: return nullptr;
    }
    return nullptr;
}

// Depth of <array>/<dict> nesting, counted before the parser sees the text, so that a
// hostile file cannot drive a recursive parser off its stack.
int xmlNestingDepth(const QByteArray& b)
{
    int depth = 0, maxDepth = 0;
    const char* p = b.constData();
    const char* end = p + b.size();
    while ((p = static_cast<const char*>(memchr(p, '<', static_cast<size_t>(end - p))))) {
        ++p;
        const bool closing = p < end && *p == '/';
        const char* name = closing ? p + 1 : p;
        auto starts = [&](const char* tag, size_t n) {
            return static_cast<size_t>(end - name) >= n && memcmp(name, tag, n) == 0;
        };
        if (!(starts("array", 5) || starts("dict", 4)))
            continue;
        const char* gt = static_cast<const char*>(memchr(name, '>', static_cast<size_t>(end - name)));
        const bool selfClosing = gt && gt > name && gt[-1] == '/';
        if (closing)
            --depth;
        else if (!selfClosing && ++depth > maxDepth)
            maxDepth = depth;
    }
    return maxDepth;
}

// The elements of XML text, counted up to just past cap: every '<' that opens a tag. Text
// cannot hold a bare '<', so this is at least the number of keys and values (a CDATA
// section can only make it more).
qint64 xmlElementCount(const QByteArray& b, qint64 cap)
{
    qint64 n = 0;
    const char* p = b.constData();
    const char* end = p + b.size();
    while (n <= cap && (p = static_cast<const char*>(memchr(p, '<', static_cast<size_t>(end - p))))) {
        ++p;
        if (p < end && *p != '/' && *p != '?' && *p != '!')
            ++n;
    }
    return n;
}

// libplist aborts the process (an assertion) when it hands out a key or string that holds
// a NUL character, so such input is refused before it is parsed. XML text may not hold
// NUL at all, neither as a byte nor as a character reference.
bool xmlHoldsNul(const QByteArray& b)
{
    if (b.contains('\0'))
        return true;
    const char* p = b.constData();
    const char* end = p + b.size();
    while ((p = static_cast<const char*>(memchr(p, '&', static_cast<size_t>(end - p))))) {
        ++p;
        if (p >= end || *p != '#')
            continue;
        ++p;
        const bool hex = p < end && (*p == 'x' || *p == 'X');
        if (hex)
            ++p;
        const char* digits = p;
        bool zero = true;
        while (p < end && (hex ? isxdigit(static_cast<unsigned char>(*p)) : isdigit(static_cast<unsigned char>(*p)))) {
            zero = zero && *p == '0';
            ++p;
        }
        if (p > digits && zero)
            return true;
    }
    return false;
}

// The same test on the string objects of a binary property list, found through its
// offset table. Objects the table does not reach are left to the parser, which refuses
// what does not fit.
bool binaryHoldsNul(const QByteArray& b)
{
    const auto* d = reinterpret_cast<const unsigned char*>(b.constData());
    const quint64 size = static_cast<quint64>(b.size());
    if (size < 8 + 32)
        return false;
    const quint64 bodyEnd = size - 32;
    const unsigned char* t = d + bodyEnd;
    auto be = [](const unsigned char* p, unsigned n) {
        quint64 v = 0;
        for (unsigned i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    };
    const unsigned offsetSize = t[6];
    const quint64 objects = be(t + 8, 8);
    const quint64 tableAt = be(t + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || tableAt > bodyEnd || objects > (bodyEnd - tableAt) / offsetSize)
        return false;
    for (quint64 i = 0; i < objects; ++i) {
        const quint64 at = be(d + tableAt + i * offsetSize, offsetSize);
        if (at >= bodyEnd)
            continue;
        const unsigned type = d[at] >> 4;
        if (type != 0x5 && type != 0x6)
            continue;
        quint64 length = d[at] & 0x0F;
        quint64 p = at + 1;
        if (length == 0x0F) {
            if (p >= bodyEnd || (d[p] >> 4) != 0x1)
                continue;
            const unsigned n = 1u << (d[p] & 0x0F);
            if (n > 8 || p + 1 + n > bodyEnd)
                continue;
            length = be(d + p + 1, n);
            p += 1 + n;
        }
        const quint64 unit = type == 0x6 ? 2 : 1;
        const quint64 avail = (bodyEnd - p) / unit;
        const quint64 count = length < avail ? length : avail;
        for (quint64 k = 0; k < count; ++k) {
            if (d[p + k * unit] == 0 && (unit == 1 || d[p + k * unit + 1] == 0))
                return true;
        }
    }
    return false;
}

// Nesting depth of a binary property list's containers, walked through its offset table
// before the parser runs: libplist's own cost grows with the square of the depth, so a deep
// file must be refused before it gets there. Answers -1 for a reference loop or a
// structure the walk cannot follow, which the parser refuses too, but only after building
// everything it reached first.
// *values becomes the number of values the parser builds: it builds an object once for every
// reference to it, so a few hundred bytes of objects that each name the next twice stand for
// more values than memory holds. It saturates at cap, and is 0 when the walk stops early.
int binaryNestingDepth(const QByteArray& b, quint64* values, quint64 cap)
{
    *values = 0;
    const auto* d = reinterpret_cast<const unsigned char*>(b.constData());
    const quint64 size = static_cast<quint64>(b.size());
    if (size < 8 + 32)
        return -1;
    const quint64 bodyEnd = size - 32;
    const unsigned char* t = d + bodyEnd;
    auto be = [](const unsigned char* p, unsigned n) {
        quint64 v = 0;
        for (unsigned i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    };
    const unsigned offsetSize = t[6];
    const unsigned refSize = t[7];
    const quint64 objects = be(t + 8, 8);
    const quint64 top = be(t + 16, 8);
    const quint64 tableAt = be(t + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || tableAt > bodyEnd
        || objects == 0 || objects > (bodyEnd - tableAt) / offsetSize || top >= objects)
        return -1;

    // The child references of a container object: where they start and how many there are.
    auto children = [&](quint64 obj, quint64* first, quint64* count, bool* isContainer) {
        const quint64 at = be(d + tableAt + obj * offsetSize, offsetSize);
        if (at >= bodyEnd)
            return false;
        const unsigned type = d[at] >> 4;
        *isContainer = type == 0xA || type == 0xC || type == 0xD;
        if (!*isContainer) {
            *count = 0;
            return true;
        }
        quint64 n = d[at] & 0x0F;
        quint64 p = at + 1;
        if (n == 0x0F) {
            if (p >= bodyEnd || (d[p] >> 4) != 0x1)
                return false;
            const unsigned w = 1u << (d[p] & 0x0F);
            if (w > 8 || p + 1 + w > bodyEnd)
                return false;
            n = be(d + p + 1, w);
            p += 1 + w;
        }
        if (type == 0xD) {
            // Keys are strings; only the values can nest.
            if (n > (bodyEnd - p) / refSize / 2)
                return false;
            p += n * refSize;
        } else if (n > (bodyEnd - p) / refSize) {
            return false;
        }
        *first = p;
        *count = n;
        return true;
    };

    // Iterative walk; depth[obj]: 0 not seen, -1 on the current path, else 1 + nesting;
    // built[obj]: the values the parser builds for obj, once obj is done.
    std::vector<int> depth(static_cast<size_t>(objects), 0);
    std::vector<quint64> built(static_cast<size_t>(objects), 0);
    struct Frame { quint64 obj, first, count, next; int deepest; bool isContainer; quint64 built; };
    std::vector<Frame> stack;
    auto enter = [&](quint64 obj) {
        Frame f{obj, 0, 0, 0, 0, false, 1};
        if (!children(obj, &f.first, &f.count, &f.isContainer))
            return false;
        const unsigned type = d[be(d + tableAt + obj * offsetSize, offsetSize)] >> 4;
        if (type == 0xD)
            f.built += f.count;  // the keys
        depth[obj] = -1;
        stack.push_back(f);
        return true;
    };
    if (!enter(top))
        return -1;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.count) {
            const int mine = f.isContainer ? f.deepest + 1 : 0;
            depth[f.obj] = mine + 1;  // stored one up, so that 0 keeps meaning unseen
            const quint64 mineBuilt = std::min(f.built, cap);
            built[f.obj] = mineBuilt;
            stack.pop_back();
            if (!stack.empty()) {
                stack.back().deepest = std::max(stack.back().deepest, mine);
                stack.back().built = std::min(stack.back().built + mineBuilt, cap);
            }
            if (mine > kMaxDepth)
                return mine;
            continue;
        }
        const quint64 child = be(d + f.first + f.next * refSize, refSize);
        ++f.next;
        if (child >= objects)
            return -1;
        if (depth[child] == -1)
            return -1;  // a loop
        if (depth[child] > 0) {
            f.deepest = std::max(f.deepest, depth[child] - 1);
            f.built = std::min(f.built + built[child], cap);
            continue;
        }
        if (!enter(child))
            return -1;
    }
    *values = built[top];
    return depth[top] - 1;
}

struct ParseJob {
    const QByteArray* bytes;
    bool binary;
    plist_t root = nullptr;
};

void* parseOnBigStack(void* arg)
{
    auto* job = static_cast<ParseJob*>(arg);
    const char* data = job->bytes->constData();
    const auto len = static_cast<uint32_t>(job->bytes->size());
    if (job->binary)
        plist_from_bin(data, len, &job->root);
    else
        plist_from_xml(data, len, &job->root);
    return nullptr;
}

// The binary parser recurses once per nesting level; a hostile file may nest as deep as
// it holds objects. It therefore runs on a thread whose stack covers the object limit.
constexpr quint64 kMaxBinaryObjects = 200000;
constexpr size_t kParseStack = 256u * 1024u * 1024u;

bool parse(const QByteArray& bytes, bool binary, plist_t* root)
{
    ParseJob job{&bytes, binary};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kParseStack);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, parseOnBigStack, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        parseOnBigStack(&job);
    else
        pthread_join(thread, nullptr);
    *root = job.root;
    return job.root != nullptr;
}

}  // namespace

std::optional<QVariant> fromData(const QByteArray& bytes, QString* error, qint64 maxBytes, qint64 maxValues)
{
    QString scratch;
    QString& err = error ? *error : scratch;
    if (bytes.isEmpty()) {
        err = QStringLiteral("empty property list");
        return std::nullopt;
    }
    if (bytes.size() > maxBytes || bytes.size() > 0x7fffffff) {
        err = QStringLiteral("property list too large");
        return std::nullopt;
    }
    const bool binary = bytes.startsWith("bplist00");
    if (binary) {
        // Trailer: 6 unused bytes, offset size, ref size, then three big-endian 64-bit counts.
        if (bytes.size() < 8 + 32) {
            err = QStringLiteral("truncated binary property list");
            return std::nullopt;
        }
        const auto* t = reinterpret_cast<const unsigned char*>(bytes.constData()) + bytes.size() - 32;
        quint64 objects = 0;
        for (int i = 8; i < 16; ++i)
            objects = (objects << 8) | t[i];
        if (objects == 0 || objects > kMaxBinaryObjects) {
            err = QStringLiteral("binary property list has too many objects");
            return std::nullopt;
        }
        quint64 values = 0;
        const int depth = binaryNestingDepth(bytes, &values, kMaxBinaryObjects + 1);
        if (depth < 0) {
            err = QStringLiteral("binary property list holds a reference loop or a broken object");
            return std::nullopt;
        }
        if (depth > kMaxDepth) {
            err = QStringLiteral("nesting too deep");
            return std::nullopt;
        }
        if (values > kMaxBinaryObjects) {
            err = QStringLiteral("binary property list has too many objects");
            return std::nullopt;
        }
        if (values > static_cast<quint64>(std::max<qint64>(maxValues, 0))) {
            err = QStringLiteral("property list holds too many values");
            return std::nullopt;
        }
        if (binaryHoldsNul(bytes)) {
            err = QStringLiteral("string holds a NUL character");
            return std::nullopt;
        }
    } else if (maxValues != kAnyNumberOfValues && xmlElementCount(bytes, maxValues + 1) > maxValues + 1) {
        // One element more than values: the plist element that holds them.
        err = QStringLiteral("property list holds too many values");
        return std::nullopt;
    } else if (xmlNestingDepth(bytes) > kMaxDepth) {
        err = QStringLiteral("nesting too deep");
        return std::nullopt;
    } else if (xmlHoldsNul(bytes)) {
        err = QStringLiteral("string holds a NUL character");
        return std::nullopt;
    }
    plist_t raw = nullptr;
    if (!parse(bytes, binary, &raw)) {
        err = QStringLiteral("malformed property list");
        return std::nullopt;
    }
    NodePtr root(raw);
    QVariant out;
    if (!toVariant(root.get(), 0, &out, &err))
        return std::nullopt;
    return out;
}

std::optional<QVariant> readFile(const QString& path, QString* error, qint64 maxBytes, qint64 maxValues)
{
    fileio::ReadFault fault = fileio::ReadFault::None;
    QString why;
    const std::optional<QByteArray> bytes = fileio::readRegularFile(path, maxBytes, &fault, &why);
    if (!bytes) {
        if (error)
            *error = fault == fileio::ReadFault::TooLarge ? QStringLiteral("property list too large") : why;
        return std::nullopt;
    }
    return fromData(*bytes, error, maxBytes, maxValues);
}

std::optional<QByteArray> toXml(const QVariant& value)
{
    plist_t raw = fromVariant(value, 0);
    if (!raw)
        return std::nullopt;
    NodePtr root(raw);
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(root.get(), &xml, &len);
    if (!xml)
        return std::nullopt;
    QByteArray out(xml, static_cast<qsizetype>(len));
    free(xml);
    return out;
}

bool writeFile(const QString& path, const QVariant& value, QString* error)
{
    const auto xml = toXml(value);
    if (!xml) {
        if (error)
            *error = QStringLiteral("value has no property-list form");
        return false;
    }
    // Never write what the reader would refuse next time.
    if (xml->size() > kDefaultMaxBytes) {
        if (error)
            *error = QStringLiteral("property list too large");
        return false;
    }
    return fileio::replaceFile(path, *xml, error);
}

}  // namespace plist
