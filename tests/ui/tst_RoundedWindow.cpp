// Rounded top-level windows: see-through corners where a compositor blends them, else an opaque
// window cut to its rounded shape, following its size.
#include "ui/platform/RoundedWindow.h"

#include <QtTest>

class TestRoundedWindow : public QObject {
    Q_OBJECT
private slots:
    void withoutCompositorTheCornersAreCutAway()
    {
        QWidget window(nullptr, Qt::Popup | Qt::FramelessWindowHint);
        window.resize(120, 60);
        RoundedWindow::prepare(&window, 8, false);
        QVERIFY(!window.testAttribute(Qt::WA_TranslucentBackground));
        // The window already has the first size, so that pass checks the mask made by prepare();
        // the second checks that the mask is cut again after a resize.
        for (const QSize size : {QSize(120, 60), QSize(200, 90)}) {
            window.resize(size);
            const QRegion mask = window.mask();
            // The last pixel in each direction, 119 and 59 for the first size.
            const int right = size.width() - 1;
            const int bottom = size.height() - 1;
            for (const QPoint corner : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)})
                QVERIFY2(!mask.contains(corner), qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
            // Edge middles lie between the curves. With a radius of 8 the arc is centred on (8,
            // 8), and (4, 4) is less than 6 away from that, so it stays.
            for (const QPoint inside : {QPoint(size.width() / 2, 0), QPoint(0, size.height() / 2),
                                        QPoint(size.width() / 2, size.height() / 2), QPoint(4, 4)})
                QVERIFY2(mask.contains(inside), qPrintable(QStringLiteral("%1,%2").arg(inside.x()).arg(inside.y())));
        }
    }

    void withCompositorTheCornersAreSeeThrough()
    {
        QWidget window(nullptr, Qt::Popup | Qt::FramelessWindowHint);
        RoundedWindow::prepare(&window, 8, true);
        window.resize(120, 60);
        QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
        // An empty region means that no mask is set, even after the resize that followed
        // prepare().
        QVERIFY(window.mask().isEmpty());
    }
};

QTEST_MAIN(TestRoundedWindow)
#include "tst_RoundedWindow.moc"
