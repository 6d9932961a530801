/*
 * Checks the colour arithmetic behind the theme's text in two data-driven tests. One feeds colour
 * pairs to Contrast::ratio, flattening a translucent colour with Contrast::over first. The other
 * gives Contrast::readable a preferred colour, the backgrounds it must show on and the theme's
 * inks, then measures the answer with Contrast::ratio, so its verdict is only as good as the first
 * test.
 */
#include "ui/theme/Contrast.h"

#include <QtTest>

// WCAG 2 contrast ratios, checked against published pairs, and the readable text colour that
// the theme derives from them.
class TestContrast : public QObject {
    Q_OBJECT
private slots:
    void ratioMatchesWcag_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
        QTest::newRow("same colour") << QColor(0x12, 0x34, 0x56) << QColor(0x12, 0x34, 0x56) << 1.0;
        // The lightest grey that passes AA on white, and the one just lighter that fails.
        QTest::newRow("#767676 on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
        QTest::newRow("#777777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
        QTest::newRow("white on #9F9F9F") << QColor(Qt::white) << QColor(0x9F, 0x9F, 0x9F) << 2.65;
        QTest::newRow("order does not matter") << QColor(0x9F, 0x9F, 0x9F) << QColor(Qt::white) << 2.65;
        // Half-transparent white over black shows as a mid grey.
        QTest::newRow("translucent") << Contrast::over(QColor(255, 255, 255, 128), Qt::black) << QColor(Qt::black)
                                     << 5.32;
    }
    void ratioMatchesWcag()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        // The expected ratios are rounded to two decimals, hence the tolerance.
        QVERIFY2(qAbs(Contrast::ratio(a, b) - ratio) < 0.01, qPrintable(QString::number(Contrast::ratio(a, b))));
    }

    void readableKeepsWhatReadsAndMovesWhatDoesNot_data()
    {
        QTest::addColumn<QColor>("preferred");
        QTest::addColumn<QList<QColor>>("backgrounds");
        QTest::addColumn<QList<QColor>>("inks");
        QTest::addColumn<bool>("kept");
        QTest::newRow("reads") << QColor(0x1A, 0x1A, 0x1A) << QList<QColor>{QColor(0xE7, 0xE7, 0xE7)} << QList<QColor>{}
                               << true;
        // White reaches 2.65 here and the light ink less still, while the dark ink reaches about
        // 6.6.
        QTest::newRow("white on mid grey, toward the theme's dark background")
            << QColor(Qt::white) << QList<QColor>{QColor(0x9F, 0x9F, 0x9F)}
            << QList<QColor>{QColor(0xF3, 0xEF, 0xF3), QColor(0x19, 0x19, 0x19)} << false;
        // The grey gives about 5.02 on white but 4.49 on #F2F2F2, so a single failing background
        // is enough to replace it.
        QTest::newRow("grey on two light fills")
            << QColor(0x6F, 0x6F, 0x6F) << QList<QColor>{QColor(Qt::white), QColor(0xF2, 0xF2, 0xF2)}
            << QList<QColor>{QColor(0x1A, 0x1A, 0x1A)} << false;
        // The ink gives about 1.5 on this fill. Of the two fallbacks white gives about 4.95 and
        // black about 4.24.
        QTest::newRow("no ink of the theme reads: black or white")
            << QColor(0x80, 0x80, 0x80) << QList<QColor>{QColor(0x70, 0x70, 0x70)}
            << QList<QColor>{QColor(0x90, 0x90, 0x90)} << false;
    }
    void readableKeepsWhatReadsAndMovesWhatDoesNot()
    {
        QFETCH(QColor, preferred);
        QFETCH(QList<QColor>, backgrounds);
        QFETCH(QList<QColor>, inks);
        QFETCH(bool, kept);
        const QColor text = Contrast::readable(preferred, backgrounds, inks);
        // Compared in both directions: a colour that already reads must come back unchanged, and
        // one that does not must be replaced.
        QCOMPARE(text == preferred, kept);
        for (const QColor &background : backgrounds)
            QVERIFY2(Contrast::ratio(text, background) >= Contrast::kMinimumTextRatio, qPrintable(text.name()));
    }
};

QTEST_GUILESS_MAIN(TestContrast)
#include "tst_Contrast.moc"
