/*
 * Renders the file kind icons and checks their pixels. The drawings are tested through
 * CustomIcons::renderTinted with an explicit tint. Lookup by name or kind goes through
 * CustomIcons::getIcon, which takes its tint from the applied theme colours. Those colours are
 * shared by the whole program, so a test that uses getIcon applies its own tint first.
 */
#include "ui/theme/CustomColors.h"
#include "ui/theme/CustomIcons.h"
#include "core/theme/ThemeModel.h"

#include <QApplication>
#include <QtTest>

namespace {
// Changes just the icon colour of the dark theme. It stays applied after the test ends.
void applyIconColor(const QColor &color)
{
    CustomColors colors = CustomColors::fromTheme(ThemeModel::dark());
    colors.iconColor = color;
    setAppliedCustomColors(colors);
}

// The colours of the fully covered pixels of an icon.
QSet<QRgb> solidColours(const QPixmap &icon)
{
    // Edge pixels are partly transparent and may be off by rounding, so they are left out.
    const QImage image = icon.toImage().convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                colours.insert(image.pixel(x, y));
    return colours;
}
} // namespace

class TestCustomIcons : public QObject {
    Q_OBJECT
private slots:
    void everyKindHasASingleColourDrawing_data()
    {
        QTest::addColumn<FileType>("type");
        // Relies on the kinds being numbered from 0 without gaps, with unsupported last; a kind
        // added after it would not be tested.
        for (int i = 0; i <= int(FileType::unsupported); ++i)
            QTest::newRow(qPrintable(displayName(FileType(i)))) << FileType(i);
    }
    void everyKindHasASingleColourDrawing()
    {
        QFETCH(FileType, type);
        const QString path = QStringLiteral(":/assets/icons/%1.svg").arg(displayName(type));
        const QColor tint(0x12, 0x9a, 0xcd);
        for (qreal dpr : {1.0, 2.0}) {
            const QPixmap icon = CustomIcons::renderTinted(path, CustomIcons::iconSize, tint, dpr);
            QVERIFY2(!icon.isNull(), qPrintable(path));
            QCOMPARE(icon.size(), QSize(14, 14) * dpr);
            QCOMPARE(icon.deviceIndependentSize(), QSizeF(14, 14));
            // An empty set fails as well, so a drawing without a single solid pixel does not pass.
            QCOMPARE(solidColours(icon), QSet<QRgb>{tint.rgba()});
        }
        // Distinct drawings, so kinds can be told apart.
        const QImage mine = CustomIcons::renderTinted(path, 14, tint, 1).toImage();
        // Comparing with lower numbered kinds covers each pair once: kind 3 is checked against 0,
        // 1 and 2.
        for (int other = 0; other < int(type); ++other)
            QVERIFY(mine != CustomIcons::renderTinted(
                                QStringLiteral(":/assets/icons/%1.svg").arg(displayName(FileType(other))), 14, tint, 1)
                                .toImage());
    }

    // Every request takes the tint applied at that moment; a tint seen before comes from the cache.
    void iconTakesTheTintOfTheAppliedTheme()
    {
        applyIconColor(QColor(0xAA, 0x11, 0x22));
        const QPixmap first = CustomIcons::getIcon(QStringLiteral("Text"));
        QCOMPARE(solidColours(first), QSet<QRgb>{qRgb(0xAA, 0x11, 0x22)});
        QCOMPARE(first.deviceIndependentSize(), QSizeF(14, 14));
        QCOMPARE(first.devicePixelRatio(), qApp->devicePixelRatio());

        applyIconColor(QColor(0x33, 0xCC, 0x44));
        QCOMPARE(solidColours(CustomIcons::getIcon(FileType::text)), QSet<QRgb>{qRgb(0x33, 0xCC, 0x44)});
        QCOMPARE(solidColours(CustomIcons::getIcon(QStringLiteral("Video"))), QSet<QRgb>{qRgb(0x33, 0xCC, 0x44)});

        applyIconColor(QColor(0xAA, 0x11, 0x22));
        // Equal cache keys mean the very same pixmap came back. A fresh rendering would have equal
        // pixels but another key.
        QCOMPARE(CustomIcons::getIcon(QStringLiteral("Text")).cacheKey(), first.cacheKey());
    }

    void unknownNameGetsTheUnsupportedDrawing()
    {
        const QColor tint(0x50, 0x60, 0x70);
        applyIconColor(tint);
        const QPixmap &unknown = CustomIcons::getIcon(QStringLiteral("NoSuchKind"));
        QVERIFY(!unknown.isNull());
        const QPixmap expected = CustomIcons::renderTinted(QStringLiteral(":/assets/icons/Unsupported.svg"), 14, tint,
                                                           qApp->devicePixelRatio());
        // Compared by pixels, because the expected pixmap is rendered separately and has its own
        // cache key.
        QCOMPARE(unknown.toImage(), expected.toImage());
    }
};

QTEST_MAIN(TestCustomIcons)
#include "tst_CustomIcons.moc"
