// Which files reach the disk by a sync: each delivered file once, whole, before it takes its
// place, never on the main thread; never a page on its way into a file.
#include "OutputTestDelegate.h"
#include "SyncCalls.h"

#include <VynOutputCntlr.h>

#include <QTemporaryDir>
#include <QtTest>

using namespace outputtest;

class TstOutputSync : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(VynUtilsMethod::createTmpFolder()); }
    void deliveredFilesAreSyncedOnceWhole_data();
    void deliveredFilesAreSyncedOnceWhole();
};

void TstOutputSync::deliveredFilesAreSyncedOnceWhole_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("pagesPerFile");  // 0: every page in one file
    QTest::addColumn<int>("files");
    QTest::newRow("multi-page TIFF, bilevel") << int(OutputModel::FileFormat_TIFF) << 1 << 0 << 1;
    QTest::newRow("multi-page TIFF, grey") << int(OutputModel::FileFormat_TIFF) << 8 << 0 << 1;
    QTest::newRow("TIFF files of two pages") << int(OutputModel::FileFormat_TIFF) << 24 << 2 << 3;
    QTest::newRow("PDF") << int(OutputModel::FileFormat_PDF) << 24 << 0 << 1;
    QTest::newRow("JPEG") << int(OutputModel::FileFormat_JPEG) << 24 << 0 << 5;
    QTest::newRow("PNG") << int(OutputModel::FileFormat_PNG) << 8 << 0 << 5;
}

// An output run of five pages (state 201) and its delivery.
void TstOutputSync::deliveredFilesAreSyncedOnceWhole()
{
    QFETCH(int, format);
    QFETCH(int, bpp);
    QFETCH(int, pagesPerFile);
    QFETCH(int, files);
    QTemporaryDir raw, destination;
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(format);
    o->setFileSavePath(destination.path());
    if (pagesPerFile > 0) {
        o->setFileOp_MultiType_TIFF(OutputModel::Multi_PartPage);
        o->setMultiPageNum_TIFF(pagesPerFile);
    }
    d.setJob(makeJob({o}));
    VynOutputCntlr cntlr(d);
    cntlr.initWriteFilePathArray(false);
    d.setState(201);
    for (int i = 0; i < 5; ++i)
        d.addPage(makeRawPage(raw.path(), i, drawPage(300, 400, i + 1), bpp, 100.0f));
    synccalls::take();
    runOnWorker([&] { cntlr.readImgFiles(); });
    QCOMPARE(d.states().last(), 202);
    const QStringList written = o->writeFilePathArray();
    d.setState(202);
    QVERIFY(deliver(cntlr));
    QCOMPARE(d.states().last(), 203);
    QCOMPARE(d.errors(), QStringList());
    const QList<synccalls::Call> calls = synccalls::take();
    const QStringList delivered = o->writeFilePathArray();
    QCOMPARE(delivered.size(), files);
    QCOMPARE(written.size(), files);

    // Each sync is of one delivered file as it is delivered: under its written name (or the
    // hidden one it had just before), or its delivered one.
    QList<int> syncsOf(files, 0);
    for (const synccalls::Call& c : calls) {
        int file = -1;
        for (int k = 0; k < files && file < 0; ++k) {
            const QFileInfo w(written[k]);
            if (c.path == written[k] || c.path == delivered[k]
                || (QFileInfo(c.path).absolutePath() == w.absolutePath()
                    && QFileInfo(c.path).fileName().startsWith(QLatin1Char('.') + w.fileName() + QLatin1Char('.'))))
                file = k;
        }
        QVERIFY2(file >= 0, qPrintable(QStringLiteral("synced a file that is not delivered: ") + c.path));
        QCOMPARE(c.size, QFileInfo(delivered[file]).size());
        // A large file takes a while: the window's thread never waits for it.
        QVERIFY2(!c.isMainThread, qPrintable(QStringLiteral("synced on the main thread: ") + c.path));
        ++syncsOf[file];
    }
    QCOMPARE(syncsOf, QList<int>(files, 1));
}

QTEST_MAIN(TstOutputSync)
#include "tst_outputsync.moc"
