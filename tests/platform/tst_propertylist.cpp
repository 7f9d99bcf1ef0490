#include "Archiver.h"
#include "FileSizeLimit.h"
#include "PropertyList.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <plist/plist.h>

#include <atomic>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestPropertyList : public QObject {
    Q_OBJECT

    static QVariantMap everyKind()
    {
        QVariantMap inner{{"t", plist::boolValue(true)}, {"f", plist::boolValue(false)}};
        return {
            {"bool", plist::boolValue(true)},
            {"int", plist::intValue(-42)},
            {"bigint", plist::intValue(std::numeric_limits<qint64>::max())},
            {"minint", plist::intValue(std::numeric_limits<qint64>::min())},
            {"real", plist::realValue(0.1)},
            {"third", plist::realValue(1.0 / 3.0)},
            {"tiny", plist::realValue(std::numeric_limits<double>::denorm_min())},
            {"string", QStringLiteral("Größe ¥ \"quoted\" <tag> &amp;")},
            {"empty", QString()},
            {"data", QByteArray("\x00\x01\xff zero", 8)},
            // XML property-list dates carry whole seconds.
            {"date", QDateTime::fromSecsSinceEpoch(1766000000, Qt::UTC)},
            {"array", QVariantList{plist::intValue(1), QStringLiteral("two"), QVariantList{}}},
            {"dict", inner},
        };
    }

    static void checkSameKinds(const QVariantMap& a, const QVariantMap& b)
    {
        QCOMPARE(a.keys(), b.keys());
        for (const QString& k : a.keys()) {
            QVERIFY2(plist::kindOf(a[k]) == plist::kindOf(b[k]), qPrintable(k));
            QVERIFY2(plist::equal(a[k], b[k]), qPrintable(k));
        }
    }

private slots:
    void roundTripsEveryKindThroughXml()
    {
        const QVariantMap in = everyKind();
        const auto xml = plist::toXml(in);
        QVERIFY(xml);
        const auto out = plist::fromData(*xml);
        QVERIFY(out);
        checkSameKinds(in, out->toMap());
        // Reals keep every bit.
        const double third = out->toMap()["third"].toDouble();
        QCOMPARE(third, 1.0 / 3.0);
        QCOMPARE(out->toMap()["tiny"].toDouble(), std::numeric_limits<double>::denorm_min());
        QCOMPARE(out->toMap()["minint"].toLongLong(), std::numeric_limits<qint64>::min());
    }

    void readsBinaryPropertyLists()
    {
        const auto xml = plist::toXml(everyKind());
        plist_t node = nullptr;
        plist_from_xml(xml->constData(), static_cast<uint32_t>(xml->size()), &node);
        char* bin = nullptr;
        uint32_t len = 0;
        plist_to_bin(node, &bin, &len);
        plist_free(node);
        const QByteArray bytes(bin, len);
        free(bin);
        const auto out = plist::fromData(bytes);
        QVERIFY(out);
        checkSameKinds(everyKind(), out->toMap());

        // Every truncation of the binary form is refused or read, never a crash.
        for (int cut = 1; cut < bytes.size(); cut += 7)
            plist::fromData(bytes.left(cut));
    }

    void refusesBadInput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a plist") << QByteArray("hello world");
        QTest::newRow("truncated xml") << QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key><inte");
        QTest::newRow("unclosed dict") << QByteArray("<plist version=\"1.0\"><dict><key>a</key>");
        QTest::newRow("bad tag") << QByteArray("<plist version=\"1.0\"><frob/></plist>");
        QByteArray deep = "<plist version=\"1.0\">";
        for (int i = 0; i < 5000; ++i)
            deep += "<array>";
        QTest::newRow("deep nesting") << deep;
        QByteArray bin("bplist00");
        bin += QByteArray(40, '\xff');
        QTest::newRow("binary with absurd trailer") << bin;
        QTest::newRow("binary header only") << QByteArray("bplist00");
    }

    // Hand-made binary lists of nested arrays, 4-byte references and offsets; each array
    // names the next one width times, and loopAt >= 0 makes the innermost array point back
    // at that one.
    static QByteArray nestedBinary(int levels, int loopAt = -1, int width = 1)
    {
        QByteArray b("bplist00");
        auto be32 = [](QByteArray& out, quint32 v) {
            for (int i = 3; i >= 0; --i)
                out += char((v >> (8 * i)) & 0xFF);
        };
        QList<quint32> offsets;
        for (int i = 0; i < levels; ++i) {
            offsets << quint32(b.size());
            if (i + 1 < levels) {
                b += char(0xA0 | width);
                for (int k = 0; k < width; ++k)
                    be32(b, quint32(i + 1));
            } else if (loopAt >= 0) {
                b += char(0xA1);
                be32(b, quint32(loopAt));
            } else {
                b += char(0xA0);
            }
        }
        const quint32 table = quint32(b.size());
        for (quint32 o : offsets)
            be32(b, o);
        b += QByteArray(6, '\0');
        b += char(4);  // offset size
        b += char(4);  // reference size
        auto be64 = [&](quint64 v) { be32(b, quint32(v >> 32)); be32(b, quint32(v)); };
        be64(quint64(levels));
        be64(0);
        be64(table);
        return b;
    }

    void binaryNestingIsCheckedBeforeParsing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("read");
        QTest::newRow("200 levels") << nestedBinary(200) << true;
        QTest::newRow("300 levels") << nestedBinary(300) << false;
        // Deep enough that the parsing library alone would take minutes.
        QTest::newRow("100,000 levels") << nestedBinary(100000) << false;
        QTest::newRow("a reference loop") << nestedBinary(10, 3) << false;
    }

    void binaryNestingIsCheckedBeforeParsing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, read);
        QString error;
        const auto value = plist::fromData(bytes, &error);
        QCOMPARE(bool(value), read);
        if (read) {
            QVariant v = *value;
            int levels = 0;
            while (plist::kindOf(v) == plist::Kind::Array && !v.toList().isEmpty()) {
                v = v.toList().first();
                ++levels;
            }
            QCOMPARE(levels, 199);
        } else {
            QVERIFY(!error.isEmpty());
        }
    }

    // The parser builds an object once for every reference to it: a file of a few hundred
    // bytes can stand for more values than memory holds, and is refused as too many objects.
    void binaryReferencesCountAsTheValuesTheyBuild_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error"); // empty: read
        const QString tooMany = QStringLiteral("binary property list has too many objects");
        QTest::newRow("10 levels named twice: 1,023 values") << nestedBinary(10, -1, 2) << QString();
        QTest::newRow("20 levels named twice: a million values") << nestedBinary(20, -1, 2) << tooMany;
        QTest::newRow("60 levels named twice") << nestedBinary(60, -1, 2) << tooMany;
        // Refused for the loop before parsing, not after building the 2^44 values before it.
        QByteArray loop = nestedBinary(60, -1, 2);
        loop[8 + 9 * 15 + 1 + 4 + 3] = char(15); // the 16th array's second reference: itself
        QTest::newRow("60 levels named twice, the 16th also naming itself")
            << loop << QStringLiteral("binary property list holds a reference loop or a broken object");
    }

    void binaryReferencesCountAsTheValuesTheyBuild()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QString got;
        const auto value = plist::fromData(bytes, &got);
        QCOMPARE(got, error);
        QCOMPARE(bool(value), error.isEmpty());
        if (value) {
            QCOMPARE(value->toList().size(), 2);
            QCOMPARE(value->toList().last().toList().size(), 2);
        }
    }

    // A bound on the values of a list, keys and containers included, read from the bytes
    // alone: a list of many small values is refused before it is parsed.
    void valueBoundIsCheckedBeforeParsing_data()
    {
        QTest::addColumn<bool>("binary");
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<bool>("read");
        // The list: a dictionary of 100 keys, each a flag or a list of one number: 251 values.
        for (bool binary : {false, true}) {
            const char* form = binary ? "binary" : "XML";
            QTest::addRow("%s, no bound", form) << binary << plist::kAnyNumberOfValues << true;
            QTest::addRow("%s, at the bound", form) << binary << qint64(251) << true;
            QTest::addRow("%s, one beyond", form) << binary << qint64(250) << false;
        }
    }

    void valueBoundIsCheckedBeforeParsing()
    {
        QFETCH(bool, binary);
        QFETCH(qint64, bound);
        QFETCH(bool, read);
        QVariantMap dict;
        for (int i = 0; i < 100; ++i)
            dict.insert(QStringLiteral("k%1").arg(i), i % 2 ? QVariant(plist::boolValue(true)) : QVariant(QVariantList{plist::intValue(i)}));
        QByteArray bytes = *plist::toXml(dict);
        if (binary) {
            plist_t node = nullptr;
            plist_from_xml(bytes.constData(), static_cast<uint32_t>(bytes.size()), &node);
            char* bin = nullptr;
            uint32_t len = 0;
            plist_to_bin(node, &bin, &len);
            plist_free(node);
            bytes = QByteArray(bin, len);
            free(bin);
        }
        QString error;
        const auto value = plist::fromData(bytes, &error, plist::kDefaultMaxBytes, bound);
        QCOMPARE(bool(value), read);
        if (read)
            QVERIFY(plist::equal(*value, dict));
        else
            QCOMPARE(error, QStringLiteral("property list holds too many values"));
        // The archive's reader takes the same bound.
        QCOMPARE(bool(archiver::decode(bytes, bound)), read);
    }

    void writesOnlyWhatItCanReadBack()
    {
        // A value whose XML form passes the reader's limit is not written, and the old
        // file stays.
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/big.plist");
        QVERIFY(plist::writeFile(path, QVariantMap{{QStringLiteral("small"), 1}}));
        const QByteArray chunk(1024 * 1024, 'x');
        QVariantList big;
        for (int i = 0; i < 50; ++i)
            big << chunk;  // base64 makes 50 MiB about 68 MiB
        QString error;
        QVERIFY(!plist::writeFile(path, big, &error));
        QVERIFY(!error.isEmpty());
        const auto back = plist::readFile(path);
        QVERIFY(back);
        QCOMPARE(back->toMap().value(QStringLiteral("small")).toInt(), 1);
    }

    void refusesBadInput()
    {
        QFETCH(QByteArray, bytes);
        QString error;
        QVERIFY(!plist::fromData(bytes, &error));
        QVERIFY(!error.isEmpty());
    }

    // A key or string holding a NUL character made the parsing library abort the
    // program; such input must be refused like any other malformed file.
    void refusesNulCharactersInsteadOfAborting_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray head("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">");
        QTest::newRow("xml key with a NUL byte")
            << head + QByteArray("<dict><key>a\0b</key><integer>1</integer></dict></plist>", 55);
        QTest::newRow("xml key with &#0;") << head + "<dict><key>a&#0;b</key><integer>1</integer></dict></plist>";
        QTest::newRow("xml string with &#x00;") << head + "<dict><key>a</key><string>x&#x00;y</string></dict></plist>";

        // A binary dictionary {"key": 1}, then the same with the key's middle byte cleared,
        // once as an ASCII and once as a UTF-16 string object.
        const auto binary = [](const QByteArray& keyObject) {
            QByteArray b("bplist00");
            const int dictAt = b.size();
            b += char(0xD1); b += char(1); b += char(2);  // dict of one pair: key ref 1, value ref 2
            const int keyAt = b.size();
            b += keyObject;
            const int valueAt = b.size();
            b += char(0x10); b += char(1);  // integer 1
            const int tableAt = b.size();
            b += char(dictAt); b += char(keyAt); b += char(valueAt);
            QByteArray trailer(32, '\0');
            trailer[6] = 1;   // offset size
            trailer[7] = 1;   // reference size
            trailer[15] = 3;  // objects
            trailer[23] = 0;  // top object
            trailer[31] = char(tableAt);
            return b + trailer;
        };
        QTest::newRow("binary ASCII key with a NUL") << binary(QByteArray("\x53k\0y", 4));
        QTest::newRow("binary UTF-16 key with a NUL") << binary(QByteArray("\x63\0k\0\0\0y", 7));
        // The well-formed key reads, so the two rows above fail for the NUL alone.
        QVERIFY(plist::fromData(binary(QByteArray("\x53key", 4))));
    }

    void refusesNulCharactersInsteadOfAborting()
    {
        QFETCH(QByteArray, bytes);
        QString error;
        QVERIFY(!plist::fromData(bytes, &error));
        QVERIFY(!error.isEmpty());
    }

    void refusesOversizedFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("big.plist");
        QVERIFY(plist::writeFile(path, QVariantMap{{"data", QByteArray(4096, 'x')}}));
        QString error;
        QVERIFY(!plist::readFile(path, &error, 1024));
        QVERIFY(error.contains("large"));
        QVERIFY(plist::readFile(path, &error, 1 << 20));
        QVERIFY(!plist::readFile(dir.filePath("missing.plist"), &error));
    }

    void writeFailsCleanlyOnUnwritableFolder()
    {
        QTemporaryDir dir;
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        QString error;
        const bool ok = plist::writeFile(dir.filePath("x.plist"), QVariantMap{{"a", plist::intValue(1)}}, &error);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (ok && ::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QVERIFY(!ok);
        QVERIFY(!QFile::exists(dir.filePath("x.plist")));
    }

    // A full disk (files may grow to the limit only): the write fails with the cause the
    // system gave and the file keeps its old content, whether nothing or part of the new one fits.
    void writeKeepsTheOldFileWhenTheDiskIsFull_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("valueBytes");
        QTest::newRow("small, nothing fits") << 0 << 16;
        QTest::newRow("small, a part fits") << 40 << 16;
        QTest::newRow("large, a part fits") << 20000 << 200000;
    }

    void writeKeepsTheOldFileWhenTheDiskIsFull()
    {
        QFETCH(int, limit);
        QFETCH(int, valueBytes);
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.plist");
        QVERIFY(plist::writeFile(path, QVariantMap{{"old", plist::intValue(1)}}));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();

        QString error;
        bool written = true;
        {
            FileSizeLimit full{rlim_t(limit)};
            QVERIFY(full.isOk());
            written = plist::writeFile(path, QVariantMap{{"new", QByteArray(valueBytes, 'n')}}, &error);
        }
        QVERIFY(!written);
        QCOMPARE(error, QStringLiteral("ErrCause_FileTooLarge"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.plist"});
    }

    // Only a regular file, or a link to one, is read: a pipe in its place neither blocks
    // the reader (the agent reads its settings on the main thread) nor counts as a file.
    void readsOnlyRegularFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("isRead");
        QTest::newRow("a pipe") << "pipe" << false;
        QTest::newRow("a link to /dev/zero") << "zero" << false;
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("a link to a plain file") << "link" << true;
    }

    void readsOnlyRegularFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, isRead);
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.plist");
        const QByteArray p = QFile::encodeName(path);
        if (kind == "pipe") {
            QCOMPARE(::mkfifo(p.constData(), 0600), 0);
        } else if (kind == "zero") {
            QVERIFY(QFile::link("/dev/zero", path));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(path));
        } else {
            QVERIFY(plist::writeFile(dir.filePath("target.plist"), QVariantMap{{"a", plist::intValue(1)}}));
            QVERIFY(QFile::link(dir.filePath("target.plist"), path));
        }
        std::atomic<bool> done{false};
        std::optional<QVariant> value;
        QString error;
        std::thread reader([&] {
            value = plist::readFile(path, &error);
            done = true;
        });
        const bool inTime = QTest::qWaitFor([&] { return done.load(); }, 30000);
        if (!inTime) {
            // A reader held in open() by the pipe goes on once a writer comes and goes.
            const int fd = ::open(p.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        reader.join();
        QVERIFY(inTime);
        QCOMPARE(bool(value), isRead);
        if (isRead)
            QCOMPARE(value->toMap().value("a").toLongLong(), 1);
        else
            QVERIFY2(error.contains("not a regular file"), qPrintable(error));
    }

    void typedReadersTreatWrongKindsAsMissing()
    {
        const QVariantMap d{{"n", plist::intValue(7)}, {"s", QStringLiteral("7")},
                            {"a", QVariantList{}}, {"b", plist::boolValue(true)}, {"r", plist::realValue(2.9)}};
        QCOMPARE(plist::readInt(d, "n", -1), 7);
        QCOMPARE(plist::readInt(d, "s", -1), -1);
        QCOMPARE(plist::readInt(d, "a", -1), -1);
        QCOMPARE(plist::readInt(d, "b", -1), 1);
        QCOMPARE(plist::readInt(d, "r", -1), 2);
        QCOMPARE(plist::readBool(d, "n", false), true);
        QCOMPARE(plist::readString(d, "n", "def"), QString("def"));
        QVERIFY(!plist::readDict(d, "a"));
        QVERIFY(plist::readArray(d, "a"));
        QCOMPARE(plist::readReal(d, "missing", 1.5), 1.5);
    }

    void archiverDecodesOnlyPlainValues()
    {
        const QVariantMap in{{"k", QStringLiteral("v")}, {"n", plist::intValue(3)}};
        const auto bytes = archiver::encode(in);
        QVERIFY(bytes);
        const auto out = archiver::decode(*bytes);
        QVERIFY(out);
        QVERIFY(plist::equal(*out, in));
        QVERIFY(!archiver::decode(QByteArray()));
        QVERIFY(!archiver::decode(QByteArray("\x04\x0bstreamtyped\x81\xe8\x03", 16)));
        QVERIFY(!archiver::decode(QByteArray(archiver::kMaxArchiveBytes + 1, ' ')));
        QVERIFY(!archiver::encode(QVariant()));
    }
};

QTEST_GUILESS_MAIN(TestPropertyList)
#include "tst_propertylist.moc"
