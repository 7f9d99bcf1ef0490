// The OCR text layer under an address-space limit, written by a process of its own.
#include "dlbn.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

QStringList textOfEachPage(const QString& pdf)
{
    QProcess p;
    p.start("pdftotext", {pdf, "-"});
    if (!p.waitForFinished(-1))
        return {};
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split('\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    for (QString& page : pages)
        page = page.simplified();
    return pages;
}

}  // namespace

class tst_dlbnOcrUnderLimit : public QObject {
    Q_OBJECT

private slots:
    void underAnAddressSpaceLimitTheTextIsWholeOrShortMemoryIsSaid_data();
    void underAnAddressSpaceLimitTheTextIsWholeOrShortMemoryIsSaid();
};

void tst_dlbnOcrUnderLimit::underAnAddressSpaceLimitTheTextIsWholeOrShortMemoryIsSaid_data()
{
    QTest::addColumn<int>("megabytes");  // of address space for the whole process
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("whole");  // the limit leaves room for one engine and its page
    for (int mb : {200, 300, 400, 500, 700, 1000})
        QTest::newRow(qPrintable(QString::number(mb) + " MB")) << mb << 2 << false;
    // Enough pages for many workers, none of which may take the room of the ones before.
    for (int mb : {1000, 1500, 2000})
        QTest::newRow(qPrintable(QString::number(mb) + " MB, 10 pages")) << mb << 10 << true;
}

// 600 dpi pages under `prlimit --as`, where the engine and its image library would go on
// after an allocation they did not get and crash: the process ends normally, with either a
// whole searchable file or the short memory said and nothing at the path; where one engine
// at a time has room, the whole file.
void tst_dlbnOcrUnderLimit::underAnAddressSpaceLimitTheTextIsWholeOrShortMemoryIsSaid()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer maps far more address space than any such limit allows");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    QSKIP("AddressSanitizer maps far more address space than any such limit allows");
#endif
#endif
    QFETCH(int, megabytes);
    QFETCH(int, pages);
    QFETCH(bool, whole);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("limited.pdf");
    QProcess p;
    p.start(VYN_OCR_UNDER_LIMIT, {pdf, QString::number(megabytes), QString::number(pages)});
    QVERIFY(p.waitForFinished(-1));
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(p.readAllStandardError()).right(2000);
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
             qPrintable(QString("ended by %1 %2\n%3\n%4")
                            .arg(p.exitStatus() == QProcess::NormalExit ? "exit code" : "signal")
                            .arg(p.exitCode()).arg(out, err)));
    const QString memory = QString::number(DLBN_ERR_MEMORY);
    if (whole || out.contains(QString("close %1").arg(DLBN_OK))) {
        QVERIFY2(out.contains(QString("close %1").arg(DLBN_OK)) && !out.contains(memory),
                 qPrintable(out));
        const QStringList texts = textOfEachPage(pdf);
        QCOMPARE(texts.size(), pages);
        for (const QString& page : texts)
            QVERIFY2(page.contains("quick brown fox"), qPrintable(texts.join(" | ")));
    } else {
        QVERIFY2(out.contains(memory), qPrintable(out));
        QVERIFY(!QFileInfo::exists(pdf));
    }
}

QTEST_GUILESS_MAIN(tst_dlbnOcrUnderLimit)
#include "tst_dlbnOcrUnderLimit.moc"
