/*
 * Checks how ThemeModel turns a theme into JSON and back. Two literals hold the exact bytes
 * expected of the built-in themes, and the dark one is also the valid text that other tests damage
 * or shorten before parsing it. Parsing must either give back an equal model or throw a
 * NimbrelError whose message names the offending key. The remaining tests cover rounding of colour
 * channels and reading or replacing a colour by its key.
 */
#include "core/theme/ThemeModel.h"

#include <QtTest>

namespace {
// Colours are stored as unsigned 32-bit ARGB in decimal: background 4279834905 is 0xFF191919. Key
// order and the absence of spaces matter, since the comparison is byte for byte. The malformed
// rows below find their place by exact substrings of this text, so a value changed here must be
// changed there too.
const QByteArray darkJson =
    R"({"name":"Dark","isDark":true,"primary":4288651167,"background":4279834905,"backgroundImagePath":null,)"
    R"("surface":4284507277,"surfaceVariant":4280559675,"textPrimary":4294176755,"textSecondary":4287993237,)"
    R"("textDisabled":4283850633,"iconColor":4288848546,"containerColor":4280624421,"containerColor1":4281216558,)"
    R"("containerColor2":4281479730,"buttonBackgroundColor":4284045657,"error":4294407822,"success":4288597610,)"
    R"("warning":4292915048,"info":4286227191})";
// containerColor1 is the one colour here that is not opaque: 3623878655 is 0xD7FFFFFF.
const QByteArray lightJson =
    R"({"name":"Light","isDark":false,"primary":4286808963,"background":4294111986,"backgroundImagePath":null,)"
    R"("surface":4289966256,"surfaceVariant":4293980400,"textPrimary":4279900698,"textSecondary":4285493103,)"
    R"("textDisabled":4288256409,"iconColor":4289374890,"containerColor":4294967295,"containerColor1":3623878655,)"
    R"("containerColor2":4294111986,"buttonBackgroundColor":4293388263,"error":4294407822,"success":4288597610,)"
    R"("warning":4292915048,"info":4286227191})";
} // namespace

class TestThemeModel : public QObject {
    Q_OBJECT
private slots:
    void builtInThemesAreStoredExactly_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("expected");
        // Both sides are computed in the data function, so a mismatch shows up as a failed
        // comparison for that theme's row.
        QTest::newRow("Dark") << ThemeModel::dark().toJsonString() << darkJson;
        QTest::newRow("Light") << ThemeModel::light().toJsonString() << lightJson;
    }
    void builtInThemesAreStoredExactly()
    {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, expected);
        QCOMPARE(written, expected);
    }

    void readsWhatItWrites()
    {
        // The changes pick values that are easily lost: a name outside ASCII, a path where the
        // built-in has null, and a half-transparent primary.
        ThemeModel model = ThemeModel::light();
        model.name = QStringLiteral("Morgen grün");
        model.backgroundImagePath = QStringLiteral("background_image");
        model.primary = QColor::fromRgba(0x80123456);
        const ThemeModel read = ThemeModel::fromJsonString(model.toJsonString());
        QCOMPARE(read, model);
        // The fields are compared one by one as well, so the test does not rest on the model's
        // equality operator alone.
        QCOMPARE(read.name, QStringLiteral("Morgen grün"));
        QCOMPARE(read.backgroundImagePath, std::optional<QString>(QStringLiteral("background_image")));
        QCOMPARE(read.containerColor1.rgba(), 0xD7FFFFFFu);
        QCOMPARE(read.primary.alpha(), 0x80);
        QVERIFY(!read.isDark);
    }

    void writesChannelsRoundedTo8Bits()
    {
        // 0.5 of 255 is 127.5: rounded, not truncated.
        QCOMPARE(colorToArgb(QColor::fromRgbF(0.5f, 0.0f, 1.0f, 1.0f)), 0xFF8000FFu);
        // Zero alpha must survive as 0x00000000 and not turn into opaque black.
        QCOMPARE(colorToArgb(QColor::fromRgba(0x00000000)), 0x00000000u);
    }

    void backgroundImagePathMayBeAbsent_data()
    {
        QTest::addColumn<QByteArray>("replacement");
        QTest::addColumn<bool>("present");
        QTest::newRow("null") << QByteArray(R"("backgroundImagePath":null,)") << false;
        // The replaced text includes its trailing comma, so taking it out whole leaves valid JSON.
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("text") << QByteArray(R"("backgroundImagePath":"background_image.png",)") << true;
    }
    void backgroundImagePathMayBeAbsent()
    {
        QFETCH(QByteArray, replacement);
        QFETCH(bool, present);
        QByteArray text = darkJson;
        text.replace(R"("backgroundImagePath":null,)", replacement);
        const ThemeModel read = ThemeModel::fromJsonString(text);
        QCOMPARE(read.backgroundImagePath.has_value(), present);
        // The key next to the path is still read, whichever form the path took.
        QCOMPARE(read.background.rgba(), 0xFF191919u);
    }

    // Each row swaps one piece of the valid dark theme for a bad one and gives the word the error
    // message must contain.
    void refusesMalformedThemes_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("named");
        QTest::newRow("name missing") << QByteArray(R"("name":"Dark",)") << QByteArray() << "name";
        QTest::newRow("name not text") << QByteArray(R"("name":"Dark")") << QByteArray(R"("name":7)") << "name";
        QTest::newRow("isDark missing") << QByteArray(R"("isDark":true,)") << QByteArray() << "isDark";
        QTest::newRow("isDark as text") << QByteArray(R"("isDark":true)") << QByteArray(R"("isDark":"true")") << "isDark";
        QTest::newRow("colour missing") << QByteArray(R"("surface":4284507277,)") << QByteArray() << "surface";
        QTest::newRow("colour null") << QByteArray(R"("info":4286227191)") << QByteArray(R"("info":null)") << "info";
        QTest::newRow("colour as hex text")
            << QByteArray(R"("error":4294407822)") << QByteArray(R"("error":"FFF7768E")") << "error";
        // The fraction and the two range rows are valid JSON numbers, so a type check alone would
        // let them pass. The limit is 0xFFFFFFFF, or 4294967295; the row below uses 4294967296,
        // one more.
        QTest::newRow("colour as fraction")
            << QByteArray(R"("primary":4288651167)") << QByteArray(R"("primary":4288651167.5)") << "primary";
        QTest::newRow("colour negative") << QByteArray(R"("primary":4288651167)") << QByteArray(R"("primary":-1)") << "primary";
        QTest::newRow("colour over 32 bits")
            << QByteArray(R"("primary":4288651167)") << QByteArray(R"("primary":4294967296)") << "primary";
        QTest::newRow("picture path a number")
            << QByteArray(R"("backgroundImagePath":null)") << QByteArray(R"("backgroundImagePath":3)") << "backgroundImagePath";
        QTest::newRow("not an object") << darkJson << QByteArray("[1,2]") << "object";
        // Every string contains the empty one, so this row asks only that a NimbrelError is
        // thrown, whatever its message says.
        QTest::newRow("not JSON") << darkJson << QByteArray(R"({"name":"Dark")") << "";
    }
    void refusesMalformedThemes()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, named);
        QByteArray text = darkJson;
        // Without this check, a row whose text no longer occurs in the dark theme would replace
        // nothing and parse a valid theme.
        QVERIFY(text.contains(from));
        text.replace(from, to);
        try {
            ThemeModel::fromJsonString(text);
            // Reached only when parsing did not throw; QFAIL records the failure and leaves the
            // test.
            QFAIL("a malformed theme was accepted");
        } catch (const NimbrelError &error) {
            QVERIFY2(error.message().contains(named), qPrintable(error.message()));
        }
    }

    void replacesOneColourByKey()
    {
        const ThemeModel dark = ThemeModel::dark();
        // Sixteen is the number of colour keys in the JSON; name, isDark and backgroundImagePath
        // are not among them. A new colour needs this count and both literals updated.
        QCOMPARE(ThemeModel::colorKeys().size(), 16);
        for (const QString &key : ThemeModel::colorKeys()) {
            const ThemeModel changed = dark.withColor(key, QColor::fromRgba(0x80FF0000));
            QCOMPARE(changed.color(key).rgba(), 0x80FF0000u);
            // Only that key changed.
            QCOMPARE(changed.withColor(key, dark.color(key)), dark);
        }
        // A key that is not a colour is no error: withColor returns the theme unchanged, and color
        // returns an invalid QColor.
        QCOMPARE(dark.withColor(QStringLiteral("name"), Qt::red), dark);
        QVERIFY(!dark.color(QStringLiteral("backgroundImagePath")).isValid());
    }
};

QTEST_GUILESS_MAIN(TestThemeModel)
#include "tst_ThemeModel.moc"
