#include "TestConfig.h"
#include "TestServer.h"
#include "WindowControls.h"
#include "ui/bkDLControl.h"
#include "ui/dcButton.h"
#include "ui/frmDLTest.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

// The window on a scaled screen (QT_SCALE_FACTOR, set per run by the build): the sharp 2x art,
// button frames and the download bar even on every side.
class tst_Scale : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void backgroundIsTheTwiceSizePicture();
    void buttonFramesAreEven();
    void downloadBarIsEven();

private:
    // The device pixels of a control as the window shows them.
    QImage deviceImage(const QWidget *control) const;

    frmDLTest *window = nullptr;
    WindowControls ui; // the window's controls
    qreal ratio = 1;
    QImage shot;
};

void tst_Scale::init()
{
    window = new frmDLTest(testConfig());
    ui = windowControlsAfterStartUp(*window);
    QVERIFY2(ui.missing.isEmpty(), qPrintable(ui.missing.join(u' ')));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    ratio = window->devicePixelRatioF();
#ifdef Q_OS_WIN
    if (ratio <= 1)
        QSKIP("The screen is not scaled: Wine hands no QT_ variable such as QT_SCALE_FACTOR to "
              "the program, so the scaled runs are the Linux build's");
#else
    if (ratio <= 1)
        QSKIP("The screen is not scaled: run with QT_SCALE_FACTOR=1.25, 1.5 or 2 (ctest does)");
#endif
    QTRY_VERIFY(ui.cmdbegin->isEnabled()); // start-up's check (to a dead port) is over
    shot = window->grab().toImage();
}

void tst_Scale::cleanup()
{
    delete window;
    window = nullptr;
}

QImage tst_Scale::deviceImage(const QWidget *control) const
{
    const QPoint origin = control->mapTo(window, QPoint(0, 0));
    const QRect device(qRound(origin.x() * ratio), qRound(origin.y() * ratio),
                       int(std::floor(control->width() * ratio + 1e-6)),
                       int(std::floor(control->height() * ratio + 1e-6)));
    return shot.copy(device);
}

namespace {

// Mean difference per channel between two pictures of the same size, over rect.
double difference(const QImage &a, const QImage &b, const QRect &rect)
{
    double sum = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * rect.width() * rect.height());
}

// Width of the run of pixels of the first pixel's colour, from (x, y) in steps of (dx, dy).
int run(const QImage &image, int x, int y, int dx, int dy)
{
    const QRgb colour = image.pixel(x, y);
    int n = 0;
    while (image.valid(x, y) && image.pixel(x, y) == colour) {
        ++n;
        x += dx;
        y += dy;
    }
    return n;
}

} // namespace

void tst_Scale::backgroundIsTheTwiceSizePicture()
{
    // The title art and the band above the links, where no control stands.
    const QRect art(0, 0, qRound(447 * ratio), qRound(66 * ratio));
    // Each picture as a smooth painter puts it on this screen.
    const auto onScreen = [this](const QString &file, qreal pictureRatio) {
        QPixmap picture(file);
        picture.setDevicePixelRatio(pictureRatio);
        QImage screen(shot.size(), QImage::Format_RGB32);
        screen.setDevicePixelRatio(ratio);
        screen.fill(Qt::black);
        QPainter painter(&screen);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(0, 0, picture);
        return screen;
    };
    const QImage sharp = onScreen(QStringLiteral(":/art/background@2x.gif"), 2.0);
    const QImage blown = onScreen(QStringLiteral(":/art/background.gif"), 1.0);
    const QImage shown = shot.convertToFormat(QImage::Format_RGB32);
    const double fromSharp = difference(shown, sharp, art);
    const double fromBlown = difference(shown, blown, art);
    qInfo("scale %.2f: %.2f from the 2x picture, %.2f from the 1x one", ratio, fromSharp,
          fromBlown);
    QVERIFY2(fromSharp * 3 < fromBlown, "the window shows the 1x picture blown up");
    if (ratio == 2.0) // drawn pixel for pixel
        QCOMPARE(fromSharp, 0.0);
}

void tst_Scale::buttonFramesAreEven()
{
    for (const dcButton *button : {ui.cmdbegin, ui.cmdupdate, ui.cmdrfwupdate, ui.cmdCancel}) {
        const QImage image = deviceImage(button);
        const int midX = image.width() / 2, midY = image.height() / 2;
        const int left = run(image, 0, midY, 1, 0);
        const int right = run(image, image.width() - 1, midY, -1, 0);
        const int top = run(image, midX, 0, 0, 1);
        const int bottom = run(image, midX, image.height() - 1, 0, -1);
        const QString sides = QStringLiteral("%1: left %2, right %3, top %4, bottom %5")
                                  .arg(button->text())
                                  .arg(left)
                                  .arg(right)
                                  .arg(top)
                                  .arg(bottom);
        QVERIFY2(left >= 1 && left <= 2 * std::ceil(ratio), qPrintable(sides));
        QVERIFY2(left == right && left == top && left == bottom, qPrintable(sides));
        QCOMPARE(image.pixel(0, midY), image.pixel(image.width() - 1, midY));
        QCOMPARE(image.pixel(midX, 0), image.pixel(midX, image.height() - 1));
    }
}

void tst_Scale::downloadBarIsEven()
{
    // A download of which a quarter arrives, then nothing more.
    TestServer server;
    server.serve("/pkg.exe", TestServer::Stream::stalling(1000, 4000));
    QTemporaryDir folder;
    QSignalSpy progress(ui.DL, &bkDLControl::Progress);
    ui.DL->setSourceUrl(server.url("/pkg.exe"));
    ui.DL->setSaveFolder(folder.path() + QLatin1Char('/'));
    ui.DL->setSaveName(QStringLiteral("pkg.exe"));
    ui.DL->StartDownload();
    QVERIFY(progress.wait(15000));
    shot = window->grab().toImage();

    // Every row of the strip carries the same bar, a quarter of the strip long.
    const QImage strip = deviceImage(ui.DL);
    const int length = run(strip, 0, 0, 1, 0);
    QCOMPARE(length, qRound(strip.width() * 0.25));
    for (int y = 0; y < strip.height(); ++y) {
        QCOMPARE(strip.pixel(0, y), strip.pixel(0, 0));
        QCOMPARE(run(strip, 0, y, 1, 0), length);
    }
    ui.DL->CancelDownload();
}

QTEST_MAIN(tst_Scale)
#include "tst_scale.moc"
