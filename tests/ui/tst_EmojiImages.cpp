/*
 * Follows an emoji from its text to a picture: first the SVG file chosen for its code points, then
 * the pixmap rendered from it at a size and pixel ratio, then drawing through a painter. Text
 * without a picture gets a placeholder. The picture folder is state shared by all the tests: it is
 * taken from an environment variable or the shipped set and looked up again on
 * EmojiImages::reload(), so the test that changes it also puts it back.
 */
#include "ui/editors/EmojiData.h"
#include "ui/editors/EmojiImages.h"

#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Reads up to the terminating zero. Code points above U+FFFF become surrogate pairs, so the result
// can be longer than the input.
QString u(const char32_t *codePoints)
{
    return QString::fromUcs4(codePoints);
}

// Counts pixels of the image that pass a test.
template <typename Test> int countPixels(const QImage &image, Test test)
{
    int count = 0;
    // Straight alpha keeps the true colour of half-covered pixels, and fromRgba below keeps their
    // alpha for the test to see.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            count += test(QColor::fromRgba(argb.pixel(x, y))) ? 1 : 0;
    return count;
}
} // namespace

class TestEmojiImages : public QObject {
    Q_OBJECT
private slots:
    void findsThePictureOfAnyEmoji_data();
    void findsThePictureOfAnyEmoji();
    void everyEmojiOfThePickerHasAPicture();
    void rendersAtSizeAndPixelRatio_data();
    void rendersAtSizeAndPixelRatio();
    void drawsAPlaceholderNeverAGlyph();
    void readsTheFolderNamedInTheEnvironment();
};

void TestEmojiImages::findsThePictureOfAnyEmoji_data()
{
    QTest::addColumn<QString>("emoji");
    QTest::addColumn<QString>("file");

    QTest::newRow("single code point") << u(U"\U0001F600") << "1F600.svg";
    // File names use upper case hex padded to four digits, so U+00A9 gives 00A9 and not A9.
    QTest::newRow("four hex digits at least") << u(U"\u00A9") << "00A9.svg";
    QTest::newRow("selector the set omits") << u(U"\u2714\uFE0F") << "2714.svg";
    QTest::newRow("text selector") << u(U"\u2764\uFE0E") << "2764.svg";
    QTest::newRow("keycap as typed") << u(U"\u0023\uFE0F\u20E3") << "0023-FE0F-20E3.svg";
    // The lookup has to work in both directions: drop a selector that the file name lacks, as for
    // U+2714 above, and supply one that the text lacks, as here, where 0023-20E3 finds
    // 0023-FE0F-20E3.
    QTest::newRow("keycap without selector") << u(U"\u0023\u20E3") << "0023-FE0F-20E3.svg";
    QTest::newRow("joined sequence missing its selector") << u(U"\u2764\u200D\U0001F525") << "2764-FE0F-200D-1F525.svg";
    QTest::newRow("skin tone") << u(U"\U0001F44D\U0001F3FD") << "1F44D-1F3FD.svg";
    QTest::newRow("family") << u(U"\U0001F468\u200D\U0001F469\u200D\U0001F467") << "1F468-200D-1F469-200D-1F467.svg";
    QTest::newRow("flag") << u(U"\U0001F1E9\U0001F1EA") << "1F1E9-1F1EA.svg";
    QTest::newRow("blanks around") << u(U" \U0001F4DD ") << "1F4DD.svg";
    // U+1FA7D has no drawing of its own and resolves to the file of another emoji, U+1F9EA.
    QTest::newRow("table entry the set lacks") << u(U"\U0001FA7D") << "1F9EA.svg";
    QTest::newRow("plain text") << "abc"
                                << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestEmojiImages::findsThePictureOfAnyEmoji()
{
    QFETCH(QString, emoji);
    QFETCH(QString, file);
    const QString path = EmojiImages::pictureFile(emoji);
    // Text without a picture gives an empty path, whose file name is empty too, so the last two
    // rows pass through the same comparison.
    QCOMPARE(QFileInfo(path).fileName(), file);
    if (!file.isEmpty())
        QVERIFY(QFileInfo::exists(path));
}

void TestEmojiImages::everyEmojiOfThePickerHasAPicture()
{
    // Collects every gap before failing, so one run names them all. Each is shown by its first
    // code point in hex, and value(0) gives 0 for an empty entry.
    QStringList missing;
    for (const QString &emoji : EmojiData::availableEmojis())
        if (!EmojiImages::hasPicture(emoji))
            missing << QString::number(emoji.toUcs4().value(0), 16);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u' ')));
}

void TestEmojiImages::rendersAtSizeAndPixelRatio_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("28 at 1") << 28 << 1.0;
    QTest::newRow("30 at 2") << 30 << 2.0;
    QTest::newRow("20 at 1.5") << 20 << 1.5;
}

void TestEmojiImages::rendersAtSizeAndPixelRatio()
{
    QFETCH(int, size);
    QFETCH(qreal, ratio);
    const QPixmap face = EmojiImages::pixmap(u(U"\U0001F600"), size, ratio);
    QCOMPARE(face.devicePixelRatio(), ratio);
    // The pixmap is measured in device pixels: 20 at 1.5 gives 30, and dividing by the ratio gives
    // back 20.
    QCOMPARE(face.size(), QSize(qCeil(size * ratio), qCeil(size * ratio)));
    QCOMPARE(face.deviceIndependentSize(), QSizeF(face.size()) / ratio);
    // The grinning face is a yellow disc: a good share of the square is that yellow.
    const int yellow = countPixels(face.toImage(), [](const QColor &c) {
        return c.alpha() == 255 && c.red() > 220 && c.green() > 200 && c.blue() < 90;
    });
    // At 28 by 28 this asks for more than 98 of the 784 pixels, which leaves room for the eyes,
    // the mouth and the soft edge.
    QVERIFY2(yellow > face.width() * face.height() / 8, qPrintable(QString::number(yellow)));
    // The corners stay transparent.
    QCOMPARE(face.toImage().pixelColor(0, 0).alpha(), 0);

    // Drawn through a painter, the picture lands centred in the target.
    QImage canvas(100, 60, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    EmojiImages::paint(painter, QRectF(0, 0, 100, 60), u(U"\U0001F600"));
    // Painting has to be finished before the canvas is read.
    painter.end();
    QCOMPARE(canvas.pixelColor(50, 30).red() > 220 && canvas.pixelColor(50, 30).blue() < 90, true);
    // A centred square as high as the target spans x from 20 to 80, so x 15 must still show the
    // white canvas.
    QCOMPARE(canvas.pixelColor(15, 30), QColor(Qt::white));
}

void TestEmojiImages::drawsAPlaceholderNeverAGlyph()
{
    // No text or no size gives a null pixmap, not a placeholder.
    QVERIFY(EmojiImages::pixmap(QString(), 28).isNull());
    QVERIFY(EmojiImages::pixmap(u(U"\U0001F600"), 0).isNull());

    // Text without a picture: a neutral grey box, the same for every such text (no glyph).
    const QImage word = EmojiImages::pixmap(QStringLiteral("abc"), 28).toImage();
    const QImage other = EmojiImages::pixmap(u(U"\U000E0001"), 28).toImage();
    QCOMPARE(word, other);
    const int drawn = countPixels(word, [](const QColor &c) { return c.alpha() > 0; });
    const int grey = countPixels(
        word, [](const QColor &c) { return c.alpha() > 0 && c.red() == c.green() && c.green() == c.blue(); });
    // More than 261 of the 784 pixels must be drawn, so a thin outline or an empty image does not
    // pass.
    QVERIFY(drawn > 28 * 28 / 3);
    QCOMPARE(grey, drawn);
}

void TestEmojiImages::readsTheFolderNamedInTheEnvironment()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile svg(folder.filePath(QStringLiteral("1F4DD.svg")));
    QVERIFY(svg.open(QIODevice::WriteOnly));
    svg.write(
        R"(<svg viewBox="0 0 10 10" xmlns="http://www.w3.org/2000/svg"><rect width="10" height="10" fill="#0000ff"/></svg>)");
    // Closing flushes the file, so the picture is complete on disk before it is looked up.
    svg.close();

    qputenv("NIMBREL_EMOJI_DIR", folder.path().toLocal8Bit());
    // The variable must be set before this call, which makes the new folder take effect.
    EmojiImages::reload();
    const QString memoFile = EmojiImages::pictureFile(u(U"\U0001F4DD"));
    const QImage memo = EmojiImages::pixmap(u(U"\U0001F4DD"), 16).toImage();
    const bool faceFound = EmojiImages::hasPicture(u(U"\U0001F600"));
    // The results are gathered first and checked after the folder is reset. A failing check
    // returns from the function at once and would otherwise leave the temporary folder in force
    // for later tests.
    qunsetenv("NIMBREL_EMOJI_DIR");
    EmojiImages::reload();

    QCOMPARE(memoFile, folder.filePath(QStringLiteral("1F4DD.svg")));
    QCOMPARE(memo.pixelColor(8, 8), QColor(Qt::blue));
    // The named folder replaces the shipped set and does not add to it, so the grinning face has
    // no picture there.
    QVERIFY(!faceFound);
    // Back on the shipped set.
    QVERIFY(EmojiImages::hasPicture(u(U"\U0001F600")));
}

QTEST_MAIN(TestEmojiImages)
#include "tst_EmojiImages.moc"
