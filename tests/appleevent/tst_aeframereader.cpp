// The frame reader on the bytes a peer may send: whole and split frames, the length limit,
// and how much it holds.
#include "AEFrameReader.h"

#include <QTest>

using namespace ae;

namespace {

// Drives one AEFrameReader directly, with no socket. The data rows build byte streams from
// well-formed frames and hand-made headers, and feed() passes them to a reader in pieces,
// collecting payloads and the final state for comparison. The last test calls the reader step by
// step instead, since its subject is what room() and bufferedBytes() say between calls.
QByteArray header(quint32 n)
{
    // Pads to eight hex digits so that fromHex yields four bytes, highest first: 17 becomes
    // "00000011", then 00 00 00 11.
    return QByteArray::fromHex(QByteArray::number(n, 16).rightJustified(8, '0'));
}

struct Result {
    QList<QByteArray> payloads;
    bool failed = false;
    bool midFrame = false;
};

// Feeds bytes in pieces of chunk, as the endpoint does: each piece as far as the reader
// takes it, the payloads taken as they complete.
Result feed(AEFrameReader& reader, const QByteArray& bytes, int chunk)
{
    Result r;
    for (qsizetype at = 0; at < bytes.size();) {
        QByteArray piece = bytes.mid(at, chunk);
        while (!piece.isEmpty()) {
            const qsizetype taken = reader.append(piece);
            piece.remove(0, taken);
            // Counts only what the reader took, so the next piece starts at the first byte it
            // left.
            at += taken;
            while (const std::optional<QByteArray> p = reader.takePayload())
                r.payloads << *p;
            // A reader that takes nothing would leave the piece unchanged and this loop endless.
            if (taken == 0)
                break;
        }
        // Ends the outer loop too, which would otherwise cut the same piece again from an unmoved
        // position.
        if (reader.hasFailed() || (piece.size() > 0 && reader.room() == 0))
            break;
    }
    r.failed = reader.hasFailed();
    r.midFrame = reader.isMidFrame();
    return r;
}

}  // namespace

class TestAEFrameReader : public QObject {
    Q_OBJECT

private slots:
    void splitsTheStream_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<QList<QByteArray>>("payloads");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("midFrame");
        const QByteArray a = AEFrameReader::frame("first");
        const QByteArray b = AEFrameReader::frame("second payload");
        QTest::newRow("one frame at once") << a << 1000 << QList<QByteArray>{"first"} << false << false;
        QTest::newRow("one frame byte by byte") << a << 1 << QList<QByteArray>{"first"} << false << false;
        QTest::newRow("two frames in one piece") << a + b << 1000 << QList<QByteArray>{"first", "second payload"}
                                                 << false << false;
        // The first piece ends inside the four-byte header; the second completes it and brings two
        // payload bytes.
        QTest::newRow("two frames in pieces of 3") << a + b << 3 << QList<QByteArray>{"first", "second payload"}
                                                   << false << false;
        // An empty payload still counts as a frame, so it must come out as an entry of its own.
        QTest::newRow("empty payload") << header(0) + a << 1000 << QList<QByteArray>{"", "first"} << false << false;
        // The explicit size keeps the zero bytes, which would otherwise end the string at once.
        QTest::newRow("half a header") << QByteArray("\0\0", 2) << 1000 << QList<QByteArray>{} << false << true;
        // Seven bytes are the header and three of the five payload bytes.
        QTest::newRow("half a payload") << a.left(7) << 1000 << QList<QByteArray>{} << false << true;
        QTest::newRow("the longest payload") << header(16) + QByteArray(16, 'x') << 1000
                                             << QList<QByteArray>{QByteArray(16, 'x')} << false << false;
        // A refused length is a failure, not a frame under way, so midFrame is false.
        QTest::newRow("one byte too long") << header(17) + QByteArray(17, 'x') << 1000 << QList<QByteArray>{} << true
                                           << false;
        QTest::newRow("a frame, then a length too long")
            << a + QByteArray("\xff\xff\xff\xff", 4) + b << 1000 << QList<QByteArray>{"first"} << true << false;
    }

    void splitsTheStream()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, chunk);
        QFETCH(QList<QByteArray>, payloads);
        QFETCH(bool, failed);
        QFETCH(bool, midFrame);
        // The limit counts payload bytes without the header: 16 passes, 17 fails.
        AEFrameReader reader(16);
        const Result r = feed(reader, bytes, chunk);
        QCOMPARE(r.payloads, payloads);
        QCOMPARE(r.failed, failed);
        QCOMPARE(r.midFrame, midFrame);
        if (failed) {
            // Failed for good: nothing more is taken or given.
            QCOMPARE(reader.room(), 0);
            QCOMPARE(reader.append(b()), 0);
            QVERIFY(!reader.takePayload());
        }
    }

    void holdsNoMoreThanTheFrameUnderWay()
    {
        AEFrameReader reader;
        // A claimed length gets no storage before its bytes come.
        QCOMPARE(reader.append(header(AppleEvent::kMaxBytes)), 4);
        QCOMPARE(reader.room(), AppleEvent::kMaxBytes);
        QCOMPARE(reader.bufferedBytes(), 4);
        // Bytes beyond the frame's end stay with the caller until the payload is taken.
        const QByteArray flood(3 * AppleEvent::kMaxBytes, 'y');
        QCOMPARE(reader.append(flood), AppleEvent::kMaxBytes);
        QCOMPARE(reader.room(), 0);
        QCOMPARE(reader.append(flood), 0);
        QCOMPARE(reader.bufferedBytes(), 4 + AppleEvent::kMaxBytes);
        // Taking the payload empties the buffer and reopens room for just the next header.
        QCOMPARE(reader.takePayload()->size(), AppleEvent::kMaxBytes);
        QCOMPARE(reader.bufferedBytes(), 0);
        QCOMPARE(reader.room(), 4);
    }

private:
    // A well-formed frame, so its refusal can come only from the earlier failure.
    static QByteArray b() { return AEFrameReader::frame("more"); }
};

QTEST_APPLESS_MAIN(TestAEFrameReader)
#include "tst_aeframereader.moc"
