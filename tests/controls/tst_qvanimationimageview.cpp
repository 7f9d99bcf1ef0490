#include "QvAnimationImageView.h"

#include <QBuffer>
#include <QPainter>
#include <QtTest>

namespace {

constexpr QRgb kSentinel = 0xFF123456;

// Twelve opaque frames of distinct greys, the first carrying 0.1 s: the spinner's form.
QvUIImageRef spinnerImage()
{
    auto image = std::make_shared<QvUIImage>();
    for (int i = 0; i < 12; ++i) {
        QImage frame(16, 16, QImage::Format_ARGB32);
        frame.fill(qRgb(10 * i, 10 * i, 10 * i));
        image->representations << frame;
    }
    image->firstFrameDuration = 0.1;
    return image;
}

// A two-frame 1 x 1 GIF (red, then blue) without frame delays.
std::shared_ptr<QMovie> twoFrameGif()
{
    static const unsigned char bytes[] = {
        'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,    // screen, 2-colour table
        0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF,                       // red, blue
        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0,     // frame of index 0
        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0,     // frame of index 1
        0x3B};
    auto movie = std::make_shared<QMovie>();
    auto* buffer = new QBuffer(movie.get());
    buffer->setData(reinterpret_cast<const char*>(bytes), sizeof bytes);
    buffer->open(QIODevice::ReadOnly);
    movie->setDevice(buffer);
    movie->setFormat("gif");
    return movie;
}

QImage renderOnSentinel(QWidget* view)
{
    QImage image(view->size(), QImage::Format_ARGB32);
    image.fill(kSentinel);
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A shown window holding the view, so that the view can take drawing.
struct Host : QWidget {
    QvAnimationImageView* view = new QvAnimationImageView(this);
    Host()
    {
        resize(100, 100);
        view->setGeometry(10, 10, 16, 16);
        show();
    }
};

}  // namespace

class tst_QvAnimationImageView : public QObject {
    Q_OBJECT

private slots:
    void spinnerCyclesThroughItsTwelveFrames();
    void eachFrameIsDrawnAtTheOrigin();
    void sameImageChangesNothingAndNoImageDrawsNothing();
    void gifPlaysItsOwnFrames();
    void timerPausesTheFrameDurationAndStopsAtOnce();
    void secondStartStartsNothing();
    void leavingTheWindowStopsTheAnimation_data();
    void leavingTheWindowStopsTheAnimation();
};

void tst_QvAnimationImageView::spinnerCyclesThroughItsTwelveFrames()
{
    QvAnimationImageView view;
    view.setImage(spinnerImage());
    QVERIFY(!view.isGifFormat());
    QCOMPARE(view.frameCount(), 12);
    QCOMPARE(view.duration(), 0.1);
    QList<int> seen;
    for (int i = 0; i < 13; ++i) {
        view.incrementCurrentFrame();
        seen << view.currentFrame();
    }
    QCOMPARE(seen, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1}));
}

void tst_QvAnimationImageView::eachFrameIsDrawnAtTheOrigin()
{
    QvAnimationImageView view;
    view.resize(32, 32);
    view.setImage(spinnerImage());
    for (int i = 0; i < 3; ++i)
        view.incrementCurrentFrame();
    const QImage shown = renderOnSentinel(&view);
    QCOMPARE(shown.pixel(0, 0), qRgb(30, 30, 30));
    QCOMPARE(shown.pixel(15, 15), qRgb(30, 30, 30));
    // At its own size, not scaled to the view.
    QCOMPARE(shown.pixel(20, 20), kSentinel);
}

void tst_QvAnimationImageView::sameImageChangesNothingAndNoImageDrawsNothing()
{
    QvAnimationImageView view;
    view.resize(16, 16);
    const QvUIImageRef spinner = spinnerImage();
    view.setImage(spinner);
    view.incrementCurrentFrame();
    view.incrementCurrentFrame();
    view.setImage(spinner);
    QCOMPARE(view.currentFrame(), 2);

    view.setImage(nullptr);
    QCOMPARE(view.frameCount(), 0);
    QCOMPARE(renderOnSentinel(&view).pixel(8, 8), kSentinel);
    view.incrementCurrentFrame();
    QCOMPARE(view.currentFrame(), 0);
}

void tst_QvAnimationImageView::gifPlaysItsOwnFrames()
{
    QvAnimationImageView fresh;
    fresh.resize(8, 8);
    const std::shared_ptr<QMovie> gif = twoFrameGif();
    QVERIFY(gif->isValid());
    fresh.setImageRep(gif);
    QVERIFY(fresh.isGifFormat());
    QCOMPARE(fresh.frameCount(), 2);
    // Qt's reader gives a GIF without delays its usual 0.1 s, so it never spins unpaused
    // (less the time a slow machine took to read the frame, past a hundredth).
    QVERIFY2(fresh.duration() > 0.0 && fresh.duration() <= 0.1, qPrintable(QString::number(fresh.duration())));
    // Scaled to the whole view.
    QCOMPARE(renderOnSentinel(&fresh).pixel(7, 7), qRgb(0xFF, 0, 0));
    fresh.incrementCurrentFrame();
    QCOMPARE(fresh.currentFrame(), 1);
    QCOMPARE(renderOnSentinel(&fresh).pixel(3, 3), qRgb(0, 0, 0xFF));
    fresh.incrementCurrentFrame();
    QCOMPARE(fresh.currentFrame(), 0);

    // No representation leaves form, count and pause as they were.
    fresh.setImageRep(nullptr);
    QVERIFY(fresh.isGifFormat());
    QCOMPARE(fresh.frameCount(), 2);
    QCOMPARE(renderOnSentinel(&fresh).pixel(3, 3), kSentinel);

    // A multi-representation image after it plays its own frames again.
    fresh.setImage(spinnerImage());
    QVERIFY(!fresh.isGifFormat());
    QCOMPARE(fresh.frameCount(), 12);
}

void tst_QvAnimationImageView::timerPausesTheFrameDurationAndStopsAtOnce()
{
    Host host;
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    host.view->setImage(spinnerImage());
    host.view->startThreadAnimation();
    QVERIFY(host.view->isAnimating());
    QTRY_VERIFY(host.view->currentFrame() >= 3);

    // Stopped on return, with no drawing left to wait for.
    host.view->stopThreadAnimation();
    QVERIFY(!host.view->isAnimating());
    const int frame = host.view->currentFrame();
    QTest::qWait(250);
    QCOMPARE(host.view->currentFrame(), frame);

    // Started again at once, it goes on.
    host.view->startThreadAnimation();
    QTRY_VERIFY(host.view->currentFrame() != frame);
    host.view->stopThreadAnimation();
}

void tst_QvAnimationImageView::secondStartStartsNothing()
{
    Host host;
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    auto image = spinnerImage();
    image->firstFrameDuration = 0.5;
    host.view->setImage(image);
    host.view->startThreadAnimation();
    QTRY_COMPARE(host.view->currentFrame(), 1);
    // A second start would run a pass at once.
    host.view->startThreadAnimation();
    QTest::qWait(100);
    QCOMPARE(host.view->currentFrame(), 1);
    host.view->stopThreadAnimation();
}

void tst_QvAnimationImageView::leavingTheWindowStopsTheAnimation_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("taken out of its window") << 0;
    QTest::newRow("its window hidden") << 1;
    QTest::newRow("never in a shown window") << 2;
}

void tst_QvAnimationImageView::leavingTheWindowStopsTheAnimation()
{
    QFETCH(int, how);
    Host host;
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    std::unique_ptr<QvAnimationImageView> loose;
    QvAnimationImageView* view = host.view;
    if (how == 2) {
        loose = std::make_unique<QvAnimationImageView>();
        view = loose.get();
    }
    view->setImage(spinnerImage());
    view->startThreadAnimation();
    QVERIFY(view->isAnimating());
    if (how == 0) {
        view->setParent(nullptr);
        loose.reset(view);
    } else if (how == 1) {
        host.hide();
    }
    QTRY_VERIFY(!view->isAnimating());
}

QTEST_MAIN(tst_QvAnimationImageView)
#include "tst_qvanimationimageview.moc"
