/*
 * Checks the starting values of page and edit records, how a sample number maps to brightness and
 * conversion, and that a field can be replaced by one thread while another reads it. The two
 * thread tests share a pattern: a writer alternates between two known values until told to stop,
 * while the main thread reads and compares. Each field is checked by itself; nothing here requires
 * two fields read one after the other to belong together.
 */
#include <EditImageInfoModel.h>
#include <ImageInfoModel.h>

#include <QtTest>

#include <atomic>
#include <thread>

class TestPageRecords : public QObject {
    Q_OBJECT

private slots:
    void newPageRecordIsEmpty()
    {
        ImageInfoModel page;
        QVERIFY(page.imgInfo_TmpImagePath().isNull());
        QVERIFY(page.imgInfo_DstImagePath().isNull());
        QVERIFY(page.imgInfo_PreThumbImage().isNull());
        QCOMPARE(page.imgInfo_bpp(), 0);
        QCOMPARE(page.imgInfo_Width(), 0);
        QCOMPARE(page.imgInfo_Height(), 0);
        QCOMPARE(page.imgInfo_XRes(), 0.0f);
        QCOMPARE(page.imgInfo_YRes(), 0.0f);
        QVERIFY(!page.isConvertedGray());
        QVERIFY(!page.isConvertedBW());
    }

    void newEditRecordIsTheMiddleSampleOverTheWholePage()
    {
        EditImageInfoModel edit;
        QCOMPARE(edit.imageProcessType(), 0);
        QVERIFY(edit.isTypicalMode());
        // Sample 1 is the middle of the grid's first row: brightness 0 and no conversion.
        QCOMPARE(edit.sampleType(), 1);
        QCOMPARE(EditImageInfoModel::sampleBrightness(edit.sampleType()), 0);
        QVERIFY(!EditImageInfoModel::sampleIsGray(edit.sampleType()));
        QVERIFY(!EditImageInfoModel::sampleIsBW(edit.sampleType()));
        QCOMPARE(edit.brightnessValue(), 0);
        QCOMPARE(edit.contrastValue(), 0);
        QVERIFY(!edit.isGray());
        QVERIFY(!edit.isBW());
        QCOMPARE(edit.slantValue(), 0.0f);
        // The crop is held as fractions of the page, so 0, 0, 1, 1 keeps all of it.
        QCOMPARE(edit.ratioOfCropInfo(), QRectF(0, 0, 1, 1));
        QCOMPARE(edit.trim_T(), 0.0f);
        QCOMPARE(edit.trim_B(), 0.0f);
        QCOMPARE(edit.trim_L(), 0.0f);
        QCOMPARE(edit.trim_R(), 0.0f);
        QCOMPARE(edit.rotateValue(), 0);
    }

    void samplesStandForBrightnessAndConversion_data()
    {
        QTest::addColumn<int>("sample");
        QTest::addColumn<int>("brightness");
        QTest::addColumn<bool>("gray");
        QTest::addColumn<bool>("bw");
        // The grid read row by row: brightness by column, conversion by row.
        QTest::newRow("sample 0") << 0 << -50 << false << false;
        QTest::newRow("sample 1") << 1 << 0 << false << false;
        QTest::newRow("sample 2") << 2 << 50 << false << false;
        QTest::newRow("sample 3") << 3 << -50 << true << false;
        QTest::newRow("sample 4") << 4 << 0 << true << false;
        QTest::newRow("sample 5") << 5 << 50 << true << false;
        QTest::newRow("sample 6") << 6 << -50 << false << true;
        QTest::newRow("sample 7") << 7 << 0 << false << true;
        QTest::newRow("sample 8") << 8 << 50 << false << true;
        // Codes outside the grid stand for the default sample.
        QTest::newRow("sample 9") << 9 << 0 << false << false;
        QTest::newRow("sample -1") << -1 << 0 << false << false;
    }

    // The expected values follow sample % 3 for brightness and sample / 3 for conversion: 5 is in
    // column 2, so 50, and in row 1, so gray.
    void samplesStandForBrightnessAndConversion()
    {
        QFETCH(int, sample);
        QFETCH(int, brightness);
        QFETCH(bool, gray);
        QFETCH(bool, bw);
        QCOMPARE(EditImageInfoModel::sampleBrightness(sample), brightness);
        QCOMPARE(EditImageInfoModel::sampleIsGray(sample), gray);
        QCOMPARE(EditImageInfoModel::sampleIsBW(sample), bw);
    }

    void spotChecksOfTheGrid()
    {
        QCOMPARE(EditImageInfoModel::sampleBrightness(5), 50);
        QVERIFY(EditImageInfoModel::sampleIsGray(5));
        QCOMPARE(EditImageInfoModel::sampleBrightness(6), -50);
        QVERIFY(EditImageInfoModel::sampleIsBW(6));
        QVERIFY(!EditImageInfoModel::sampleIsGray(6));
    }

    // Editing threads replace the edited-file path and the thumbnail while the main
    // thread reads them: every read must be one of the written values, whole.
    void referencesAreReplacedWhole()
    {
        ImageInfoModel page;
        const QString a = QStringLiteral("/tmp/Vyn_Quenby_Tmp/dstImg/dstImg_1");
        const QString b = QStringLiteral("/tmp/Vyn_Quenby_Tmp/dstImg/dstImg_1+ a longer path, so that sizes differ");
        QImage imgA(8, 8, QImage::Format_RGB32);
        imgA.fill(Qt::red);
        QImage imgB(16, 4, QImage::Format_RGB32);
        imgB.fill(Qt::blue);
        // Both fields are filled before the writer starts, because an early read of a null path or
        // image would match neither value.
        page.setImgInfo_DstImagePath(a);
        page.setImgInfo_PreThumbImage(imgA);
        std::atomic<bool> stop{false};
        // The lambda captures by reference, so the thread must be joined before page and stop go
        // out of scope.
        std::thread writer([&] {
            for (int i = 0; !stop; ++i) {
                page.setImgInfo_DstImagePath(i % 2 ? a : b);
                page.setImgInfo_PreThumbImage(i % 2 ? imgA : imgB);
            }
        });
        // The result is collected instead of checked inside the loop: QVERIFY returns on failure,
        // and leaving with the thread still joinable would end the program.
        bool ok = true;
        for (int i = 0; i < 20000 && ok; ++i) {
            const QString path = page.imgInfo_DstImagePath();
            // The local image keeps its pixels when the writer replaces the field, so its size and
            // pixel belong to the same picture.
            const QImage img = page.imgInfo_PreThumbImage();
            ok = (path == a || path == b) && (img.size() == imgA.size() || img.size() == imgB.size())
                && (img.pixel(0, 0) == imgA.pixel(0, 0) || img.pixel(0, 0) == imgB.pixel(0, 0));
        }
        // The flag has to be set first, or join would wait for ever.
        stop = true;
        writer.join();
        QVERIFY(ok);
    }

    void cropRectangleIsReadAsAWhole()
    {
        EditImageInfoModel edit;
        // The rectangles differ in all four numbers, so a read that mixed the two would equal
        // neither.
        const QRectF a(0.1, 0.2, 0.3, 0.4), b(0.5, 0.6, 0.25, 0.125);
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            for (int i = 0; !stop; ++i)
                edit.setRatioOfCropInfo(i % 2 ? a : b);
        });
        bool ok = true;
        for (int i = 0; i < 20000 && ok; ++i) {
            const QRectF r = edit.ratioOfCropInfo();
            // The whole-page rectangle is allowed too, since no crop is set before the writer
            // starts.
            ok = r == a || r == b || r == QRectF(0, 0, 1, 1);
        }
        stop = true;
        writer.join();
        QVERIFY(ok);
    }
};

// These tests need no GUI application; QImage works without one.
QTEST_GUILESS_MAIN(TestPageRecords)
#include "tst_pagerecords.moc"
