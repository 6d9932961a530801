/*
 * Checks the emoji picker from its data up to its widgets: the emoji table with its name lookup,
 * the overlay that searches and offers tiles, and the button that shows one emoji. Overlay tests
 * mostly go through a helper that shows a window, waits for it to become active and opens the
 * overlay on an anchor inside it; the focus test builds its own window because it needs other
 * fields to compare. Input is sent as key and mouse events, and results are read from accessors,
 * signals or grabbed pixels. Tile 0 is the clear tile, so tile n shows entry n - 1 of the offered
 * list.
 */
#include "ui/editors/EmojiButton.h"
#include "ui/editors/EmojiData.h"
#include "ui/editors/EmojiPicker.h"
#include "ui/theme/CustomColors.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// A code point above 0xFFFF becomes a surrogate pair, so one emoji can take two QChars. Compare
// whole strings, or count with toUcs4() as tableHoldsTheRowsInOrder() does, rather than relying on
// size().
QString u(char32_t codePoint)
{
    return QString::fromUcs4(&codePoint, 1);
}

QStringList emojis(std::initializer_list<char32_t> codePoints)
{
    QStringList list;
    for (char32_t c : codePoints)
        list << u(c);
    return list;
}

// The table's order as the product promises it: 55 rows one by one, then runs of code points.
QStringList expectedOrder()
{
    QStringList order = emojis(
        {0x2705,  0x2714,  0x2611,  0x1F4DD, 0x1F4CB, 0x1F4C3, 0x1F4C4, 0x1F4D1, 0x1F5D2, 0x1F4D4, 0x1F4D5, 0x1F4D9,
         0x1F4DA, 0x1F4CC, 0x1F4CD, 0x1F4CE, 0x1F587, 0x1F4D2, 0x1F4D3, 0x1F4D6, 0x1F4D7, 0x1F4D8, 0x1F4DC, 0x1F4F0,
         0x1F5DE, 0x1F4F1, 0x1F4F2, 0x1F4BB, 0x1F5A5, 0x1F5A8, 0x1F4BE, 0x1F4BF, 0x1F4C0, 0x1F4BD, 0x1F4C1, 0x1F4C2,
         0x1F5C2, 0x1F5C3, 0x1F5C4, 0x1F5D1, 0x1F512, 0x1F513, 0x1F50F, 0x1F510, 0x1F511, 0x1F5DD, 0x1F528, 0x1F6E0,
         0x1F5E1, 0x1F52B, 0x1F3F9, 0x1F6E1, 0x1F527, 0x1F529, 0x1F5DC, 0x1F9ED});
    // Both ends of a run belong to it. The runs add 15 + 14 + 9 + 45 + 6 + 12 + 10 + 7 = 118 rows,
    // which together with the single rows above gives the 174 that tableHoldsTheRowsInOrder()
    // expects. Code points between two runs, such as 0x1FA7E, must stay out of the table.
    const std::pair<char32_t, char32_t> runs[] = {{0x1F9F1, 0x1F9FF}, {0x1FA70, 0x1FA7D}, {0x1FA80, 0x1FA88},
                                                  {0x1FA90, 0x1FABC}, {0x1FAC0, 0x1FAC5}, {0x1FAD0, 0x1FADB},
                                                  {0x1FAE0, 0x1FAE9}, {0x1FAF0, 0x1FAF6}};
    for (const auto &[first, last] : runs)
        for (char32_t c = first; c <= last; ++c)
            order << u(c);
    return order;
}

// A window with one anchor button and a picker opened on it.
struct Picker {
    // Held by value, so it dies with the Picker and takes the widgets inside it along. The anchor
    // and overlay pointers are borrowed and must not be deleted by hand.
    QWidget window;
    QWidget *anchor = nullptr;
    EmojiSelectionOverlay *overlay = nullptr;
    bool active = false;

    // The window is shown and active before the overlay is made, because the search field can only
    // get the keyboard focus in an active window and the overlay places itself by an anchor that
    // is shown.
    Picker(QSize windowSize, QRect anchorRect, const QString &current = u(0x2705),
           const QStringList &offered = EmojiData::availableEmojis())
    {
        window.resize(windowSize);
        anchor = new QWidget(&window);
        anchor->setGeometry(anchorRect);
        window.show();
        window.activateWindow();
        // The outcome is stored, not asserted, so a test that depends on focus has to check it
        // itself, as tilesSelectAndKeysClose() does.
        active = QTest::qWaitForWindowActive(&window);
        overlay = new EmojiSelectionOverlay(anchor, current, offered);
        overlay->show();
    }
    // Found by object name, so renaming the widget in the overlay makes this return null and the
    // tests crash on the first use.
    EmojiTileGrid *grid() const { return overlay->findChild<EmojiTileGrid *>(QStringLiteral("emojiGrid")); }
    QLineEdit *search() const { return overlay->findChild<QLineEdit *>(QStringLiteral("emojiSearchField")); }
    // The colour the window shows at a point of a tile (grid coordinates of tile index).
    QColor colourInTile(int index, QPoint offset)
    {
        // The tile's corner plus the offset is mapped from the grid to the window, because the
        // grab covers the whole window. The result is then used directly as an image pixel, which
        // presumes a device pixel ratio of 1.
        const QPoint at = grid()->mapTo(&window, grid()->tileRect(index).topLeft() + offset);
        return window.grab().toImage().pixelColor(at);
    }
};

// The tolerance applies to each channel separately and includes its limit: with 6, a red of 100
// matches 106 but not 107. It absorbs small rounding differences from painting.
bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Computes the colour that results from painting top with the given alpha on an opaque bottom,
// channel by channel. With alpha 0.2, a top value of 100 on a bottom value of 200 gives 20 + 160 =
// 180.
QColor over(const QColor &top, qreal alpha, const QColor &bottom)
{
    const auto mix = [alpha](int t, int b) { return int(qRound(t * alpha + b * (1 - alpha))); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()));
}
} // namespace

// Qt Test calls each private slot by itself; a slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row. Every test sets up its own widgets, so
// none depends on the order of the slots.
class TestEmojiPicker : public QObject {
    Q_OBJECT
private slots:
    void tableHoldsTheRowsInOrder();
    void tabledRowsHaveTheirNames_data();
    void tabledRowsHaveTheirNames();
    void namesOnlyForExactKeys();
    void searchFiltersByName_data();
    void searchFiltersByName();
    void emptyQueryShowsTheHandedList();
    void tilesSelectAndKeysClose();
    void highlightsTheCurrentEmoji_data();
    void highlightsTheCurrentEmoji();
    void handsTheFocusBack();
    void placesThePanel_data();
    void placesThePanel();
    void shrinksToItsContent();
    void followsTheWindowSize();
    void waitsForAnAnchorThatIsShown();
    void emojiButtonForms();
};

void TestEmojiPicker::tableHoldsTheRowsInOrder()
{
    QCOMPARE(EmojiData::availableEmojis(), expectedOrder());
    QCOMPARE(EmojiData::table().size(), 174);
    // Accepts lower-case words joined by exactly one blank or hyphen, such as "one-piece
    // swimsuit". Capitals, digits, doubled blanks and blanks at either end fail. The one name with
    // a letter outside a-z is exempted in the loop.
    const QRegularExpression nameForm(QStringLiteral("^[a-z]+([ -][a-z]+)*$"));
    for (const EmojiData::Entry &entry : EmojiData::table()) {
        // Counts code points, not QChars, so a surrogate pair passes as one while an emoji with a
        // variation selector appended would fail.
        QCOMPARE(entry.emoji.toUcs4().size(), 1);
        if (entry.name != QString::fromUtf8("piñata"))
            QVERIFY2(nameForm.match(entry.name).hasMatch(), qPrintable(entry.name));
    }
    // A new list each time: callers may change theirs.
    QStringList mine = EmojiData::availableEmojis();
    // Emptying this copy must leave the table untouched; the next call still has to return all the
    // rows.
    mine.clear();
    QCOMPARE(EmojiData::availableEmojis().size(), 174);
}

void TestEmojiPicker::tabledRowsHaveTheirNames_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<uint>("codePoint");
    QTest::addColumn<QString>("name");
    // The row numbers count from 1. The sample covers both ends of the table, places on either
    // side of gaps between runs, and names that occur twice: "notebook" in rows 10 and 19, "heart
    // hands" in rows 167 and 174.
    const std::tuple<int, uint, const char *> rows[] = {
        {1, 0x2705, "check mark"},
        {2, 0x2714, "heavy check mark"},
        {3, 0x2611, "check box"},
        {4, 0x1F4DD, "memo"},
        {5, 0x1F4CB, "clipboard"},
        {9, 0x1F5D2, "spiral notepad"},
        {10, 0x1F4D4, "notebook"},
        {19, 0x1F4D3, "notebook"},
        {27, 0x1F4F2, "mobile phone arrow"},
        {33, 0x1F4C0, "dvd"},
        {43, 0x1F50F, "locked pen"},
        {48, 0x1F6E0, "hammer wrench"},
        {51, 0x1F3F9, "bow arrow"},
        {54, 0x1F529, "nut bolt"},
        {56, 0x1F9ED, "compass"},
        {73, 0x1FA71, "one-piece swimsuit"},
        {83, 0x1FA7B, "x-ray"},
        {85, 0x1FA7D, "test tube"},
        {91, 0x1FA85, "piñata"},
        {160, 0x1FAE2, "face with open eyes and hand over mouth"},
        {167, 0x1FAE9, "heart hands"},
        {174, 0x1FAF6, "heart hands"},
    };
    // The names are decoded as UTF-8 because one of them contains ñ.
    for (const auto &[row, codePoint, name] : rows)
        QTest::addRow("row %d", row) << row << codePoint << QString::fromUtf8(name);
}

void TestEmojiPicker::tabledRowsHaveTheirNames()
{
    QFETCH(int, row);
    QFETCH(uint, codePoint);
    QFETCH(QString, name);
    // Rows count from 1 but the table is indexed from 0, so row 174 reads index 173.
    const EmojiData::Entry &entry = EmojiData::table().at(row - 1);
    QCOMPARE(entry.emoji, u(codePoint));
    QCOMPARE(entry.name, name);
    // The lookup goes from emoji to name. The reverse would be ambiguous, since two rows can share
    // a name.
    QCOMPARE(EmojiData::getName(entry.emoji), std::optional<QString>(name));
}

void TestEmojiPicker::namesOnlyForExactKeys()
{
    QCOMPARE(EmojiData::getName(u(0x1F60A)), std::nullopt); // the new-note default face
    QCOMPARE(EmojiData::getName(QString()), std::nullopt);
    // The bare 0x2714 is row 2 of the table, but with the selector U+FE0F after it the string is a
    // different key. The lookup must not strip the selector.
    QCOMPARE(EmojiData::getName(u(0x2714) + u(0xFE0F)), std::nullopt);
    QCOMPARE(EmojiData::getName(QStringLiteral("memo")), std::nullopt);
}

void TestEmojiPicker::searchFiltersByName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");

    // Expected lists follow the table's order, not the order of the code points or the quality of
    // the match. In the list of books, 0x1F4DA therefore comes before 0x1F4D3.
    const QStringList hearts = emojis({0x1FA75, 0x1FA76, 0x1FA77, 0x1FAC0, 0x1FAE9, 0x1FAF6});
    const QStringList books = emojis({0x1F4D1, 0x1F4D4, 0x1F4D5, 0x1F4D9, 0x1F4DA, 0x1F4D3, 0x1F4D6, 0x1F4D7, 0x1F4D8});
    // Taken from the table itself, so this row keeps working when names change. It checks that a
    // single blank is a real query and is not treated as an empty one.
    QStringList withBlank;
    for (const EmojiData::Entry &entry : EmojiData::table())
        if (entry.name.contains(u' '))
            withBlank << entry.emoji;

    QTest::newRow("heart") << "heart" << hearts;
    QTest::newRow("Book") << "Book" << books;
    QTest::newRow("BOOK") << "BOOK" << books;
    QTest::newRow("inside a word") << "ook" << books + emojis({0x1FA9D}); // and the hook
    QTest::newRow("hyphen") << "-" << emojis({0x1F5DE, 0x1FA71, 0x1FA7B, 0x1FA80});
    // Needs lower-casing that also works beyond ASCII: Ñ must become ñ before the name "piñata"
    // can match.
    QTest::newRow("accent") << QString::fromUtf8("PIÑ") << emojis({0x1FA85});
    QTest::newRow("one blank") << " " << withBlank;
    // "memo" alone finds 0x1F4DD, so the leading blank is what makes this query fail.
    QTest::newRow("not trimmed") << " memo" << QStringList();
    QTest::newRow("nothing matches") << "zebra" << QStringList();
}

void TestEmojiPicker::searchFiltersByName()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    Picker picker({800, 600}, {700, 20, 40, 40});
    QTest::keyClicks(picker.search(), typed);

    // The stored query is already lower-cased, which is why "Book" and "BOOK" give the same list.
    QCOMPARE(picker.overlay->query(), typed.toLower());
    QCOMPARE(picker.overlay->shownEmojis(), expected);
    // The clear tile always comes first, even when nothing matches.
    QCOMPARE(picker.grid()->tiles(), QStringList{QString()} + expected);
}

void TestEmojiPicker::emptyQueryShowsTheHandedList()
{
    // 0x1F60A has no row in the table, and the order differs from the table's. Both must survive
    // when the list is shown without a query.
    const QStringList offered = emojis({0x1F4DD, 0x1F60A, 0x2705});
    Picker picker({800, 600}, {700, 20, 40, 40}, QString(), offered);
    QCOMPARE(picker.grid()->tiles(), QStringList{QString()} + offered);

    QTest::keyClicks(picker.search(), QStringLiteral("memo"));
    QCOMPARE(picker.grid()->tiles(), (QStringList{QString(), u(0x1F4DD)}));

    picker.search()->clear();
    QCOMPARE(picker.overlay->query(), QString());
    // With an empty query the filter yields the whole table, while the grid shows the three emojis
    // handed to the constructor. Replacing one source by the other would break one of these two
    // checks.
    QCOMPARE(picker.overlay->filteredEmojis(), EmojiData::availableEmojis());
    QCOMPARE(picker.grid()->tiles(), QStringList{QString()} + offered);
}

void TestEmojiPicker::tilesSelectAndKeysClose()
{
    Picker picker({800, 600}, {700, 20, 40, 40});
    // Both spies must exist before the first click, since a spy records only what is emitted after
    // it was made.
    QSignalSpy selected(picker.overlay, &EmojiSelectionOverlay::emojiSelected);
    QSignalSpy closing(picker.overlay, &EmojiSelectionOverlay::closeRequested);
    EmojiTileGrid *grid = picker.grid();
    // Without an active window the focus check below would fail for a reason that has nothing to
    // do with the picker.
    QVERIFY(picker.active);
    QVERIFY(picker.search()->hasFocus());

    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->tileRect(0).center());
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->tileRect(4).center());
    // Between two tiles nothing is chosen.
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->tileRect(1).topRight() + QPoint(4, 0));
    // The clear tile and tile 4 each gave one signal, and the click in the gap after tile 1 gave
    // none.
    QCOMPARE(selected.size(), 2);
    QCOMPARE(selected.at(0).at(0).toString(), QString());
    QCOMPARE(selected.at(1).at(0).toString(), u(0x1F4DD));

    // Enter picks the first match; with no match it does nothing.
    QTest::keyClicks(picker.search(), QStringLiteral("check"));
    QTest::keyClick(picker.search(), Qt::Key_Return);
    // The field still holds "check", so the query is now "checkzzz", which matches nothing, and
    // the second Enter leaves the count at 3.
    QTest::keyClicks(picker.search(), QStringLiteral("zzz"));
    QTest::keyClick(picker.search(), Qt::Key_Return);
    QCOMPARE(selected.size(), 3);
    QCOMPARE(selected.at(2).at(0).toString(), u(0x2705));
    // Choosing an emoji does not ask to close; whoever listens to emojiSelected decides about
    // that.
    QCOMPARE(closing.size(), 0);

    // A press on the panel itself keeps it; one on the layer outside asks to close, as Escape does.
    const QRect panel = picker.overlay->panelGeometry();
    QTest::mouseClick(picker.overlay, Qt::LeftButton, {}, panel.topLeft() + QPoint(4, 4));
    QCOMPARE(closing.size(), 0);
    // The panel spans x from 390 to 739 and starts at y 65, so (5, 590) lies on the layer to its
    // left. The overlay only sends the request and stays open, which lets Escape send a second one
    // below.
    QTest::mouseClick(picker.overlay, Qt::LeftButton, {}, QPoint(5, 590));
    QCOMPARE(closing.size(), 1);
    QTest::keyClick(picker.search(), Qt::Key_Escape);
    QCOMPARE(closing.size(), 2);
    QCOMPARE(selected.size(), 3);
}

void TestEmojiPicker::highlightsTheCurrentEmoji_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("highlightedTile");
    QTest::newRow("no icon fills the clear tile") << QString() << 0;
    QTest::newRow("an emoji of the table") << u(0x1F4DD) << 4;
    // The value -1 equals no tile index, so every tile checked must then show the plain panel
    // colour.
    QTest::newRow("the default face is not offered") << u(0x1F60A) << -1;
}

void TestEmojiPicker::highlightsTheCurrentEmoji()
{
    QFETCH(QString, current);
    QFETCH(int, highlightedTile);
    Picker picker({800, 600}, {700, 20, 40, 40}, current);
    const QColor primary = picker.window.palette().color(QPalette::Highlight);
    const QColor panel = customColors().containerColor2;

    // Tiles are compared at a point inside their rounded corners, left of the picture.
    for (int tile = 0; tile < 12; ++tile) {
        const QColor seen = picker.colourInTile(tile, {3, 20});
        QColor expected = panel;
        if (tile == highlightedTile)
            expected = tile == 0 ? primary : over(primary, 0.2, panel);
        QVERIFY2(near(seen, expected),
                 qPrintable(QStringLiteral("tile %1: %2, expected %3").arg(tile).arg(seen.name(), expected.name())));
    }
}

void TestEmojiPicker::handsTheFocusBack()
{
    QWidget window;
    window.resize(600, 500);
    auto *first = new QLineEdit(&window); // first in the focus chain, where Qt would go by itself
    first->setGeometry(10, 360, 300, 30);
    auto *field = new QLineEdit(&window);
    field->setGeometry(10, 400, 300, 30);
    auto *anchor = new QWidget(&window);
    anchor->setGeometry(500, 20, 40, 40);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    // The starting point matters: the overlay has to remember this field, not just any widget that
    // can take the focus.
    QVERIFY(field->hasFocus());

    auto *picker = new EmojiSelectionOverlay(anchor, QString(), EmojiData::availableEmojis());
    picker->show();
    QVERIFY(picker->findChild<QLineEdit *>(QStringLiteral("emojiSearchField"))->hasFocus());
    // Hiding must return the focus to the second field. Qt's own choice would be the first one,
    // which is why that field exists.
    picker->hide();
    QVERIFY(field->hasFocus());

    picker->show();
    QVERIFY(!field->hasFocus());
    // The overlay does not delete itself, so the test plays the owner. deleteLater() is used
    // because the signal is sent while the overlay is still handling the key press.
    connect(picker, &EmojiSelectionOverlay::closeRequested, picker, &QObject::deleteLater);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Deferred deletion happens in the event loop, so the check has to keep trying. The focus must
    // come back after destruction just as after hiding.
    QTRY_VERIFY(window.findChild<EmojiSelectionOverlay *>() == nullptr);
    QVERIFY(field->hasFocus());
}

void TestEmojiPicker::placesThePanel_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QRect>("panel");

    // The panel is 350 by 300 with a gap of 5 to the anchor. Here the anchor ends at x 640 and y
    // 80, giving a left edge of 640 - 350 = 290 and a top of 80 + 5 = 85.
    QTest::newRow("below, right edges aligned")
        << QSize(800, 700) << QRect(600, 40, 40, 40) << QRect(290, 85, 350, 300);
    // The space compared with 300 is counted from the anchor's bottom edge without the gap: 700 -
    // 400 = 300 is just enough. In the next row 299 is left, so the panel goes to 361 - 5 - 300 =
    // 56.
    QTest::newRow("exactly 300 free below stays below")
        << QSize(800, 700) << QRect(600, 360, 40, 40) << QRect(290, 405, 350, 300);
    QTest::newRow("one pixel less goes above")
        << QSize(800, 700) << QRect(600, 361, 40, 40) << QRect(290, 56, 350, 300);
    QTest::newRow("near the bottom") << QSize(800, 700) << QRect(700, 640, 48, 48) << QRect(398, 335, 350, 300);
    QTest::newRow("anchor at the right window edge")
        << QSize(800, 700) << QRect(760, 40, 40, 40) << QRect(450, 85, 350, 300);
    // The width is the window's 300 less a margin of 10 on both sides. Aligning with the anchor
    // would put the left edge at 280 - 280 = 0, so it is moved to the margin.
    QTest::newRow("narrow window") << QSize(300, 700) << QRect(240, 40, 40, 40) << QRect(10, 85, 280, 300);
    // Right alignment would give 60 - 350 = -290, so the margin of 10 wins and the panel sticks
    // out to the right of its anchor.
    QTest::newRow("kept inside on the left") << QSize(800, 700) << QRect(20, 40, 40, 40) << QRect(10, 85, 350, 300);
}

void TestEmojiPicker::placesThePanel()
{
    QFETCH(QSize, window);
    QFETCH(QRect, anchor);
    QFETCH(QRect, panel);
    Picker picker(window, anchor);
    QCOMPARE(picker.overlay->geometry(), QRect(QPoint(0, 0), window));
    QCOMPARE(picker.overlay->anchorRect(), std::optional<QRect>(anchor));
    QCOMPARE(picker.overlay->panelGeometry(), panel);
    // The tiles fit the panel's width; the rest scrolls.
    const EmojiTileGrid *grid = picker.grid();
    QVERIFY(grid->mapTo(picker.overlay, QPoint(grid->width(), 0)).x() <= panel.right());
    QVERIFY(grid->height() > panel.height());
}

void TestEmojiPicker::shrinksToItsContent()
{
    // Above its anchor, a shrinking panel keeps its bottom edge next to the anchor.
    Picker picker({800, 700}, {600, 600, 40, 40});
    QCOMPARE(picker.overlay->panelGeometry(), QRect(290, 295, 350, 300));
    QTest::keyClicks(picker.search(), QStringLiteral("heart"));
    const QRect few = picker.overlay->panelGeometry();
    QVERIFY2(few.height() < 200, qPrintable(QString::number(few.height())));
    // The top must move down while the bottom stays. QRect::bottom() is the last row inside the
    // rectangle, hence the extra 1: the gap of 5 above y 600 ends the panel at 594.
    QCOMPARE(few.bottom(), 600 - 5 - 1);
    QCOMPARE(few.width(), 350);
    // All seven tiles in view: nothing scrolls.
    const EmojiTileGrid *grid = picker.grid();
    QVERIFY(grid->mapTo(picker.overlay, grid->tileRect(6).bottomLeft()).y() <= few.bottom());
}

void TestEmojiPicker::followsTheWindowSize()
{
    Picker picker({800, 700}, {600, 40, 40, 40});
    picker.window.resize(340, 700);
    QCOMPARE(picker.overlay->geometry(), QRect(0, 0, 340, 700));
    // The width is 340 less the two margins of 10. The test never calls updatePosition(), so the
    // overlay has to notice the new size by itself.
    QCOMPARE(picker.overlay->panelGeometry().width(), 320);
}

void TestEmojiPicker::waitsForAnAnchorThatIsShown()
{
    Picker picker({800, 600}, {700, 20, 40, 40});
    picker.anchor->hide();
    picker.overlay->updatePosition();
    // A hidden anchor gives no rectangle at all and the panel an empty one, instead of a position
    // left over from before. Showing the anchor again and updating must bring a valid panel back.
    QCOMPARE(picker.overlay->anchorRect(), std::nullopt);
    QCOMPARE(picker.overlay->panelGeometry(), QRect());
    picker.anchor->show();
    picker.overlay->updatePosition();
    QVERIFY(picker.overlay->panelGeometry().isValid());
}

void TestEmojiPicker::emojiButtonForms()
{
    QWidget window;
    auto *boxed = new EmojiButton(u(0x1F4DD), 30, true, &window);
    auto *small = new EmojiButton(u(0x1F60A), 20, false, &window);
    small->move(100, 0);
    window.resize(200, 60);
    window.show();
    // No layout manages the buttons, so each has to be given its preferred size before its
    // geometry can be checked.
    boxed->resize(boxed->sizeHint());
    small->resize(small->sizeHint());

    QCOMPARE(boxed->height(), 48);
    QVERIFY(boxed->pictureRect().left() >= 8);
    QCOMPARE(boxed->pictureRect().size(), QSizeF(30, 30));
    // Half of the height of 48: the picture of 30 sits 9 below the top and 9 above the bottom.
    QCOMPARE(boxed->pictureRect().center().y(), 24.0);
    QCOMPARE(small->pictureRect().size(), QSizeF(20, 20));
    QCOMPARE(small->pictureRect().center(), QRectF(small->rect()).center());
    QCOMPARE(boxed->toolTip(), QStringLiteral("memo"));

    // The picture is drawn: the memo's white sheet shows inside the picture square.
    const QImage image = boxed->grab().toImage();
    const QRect picture = boxed->pictureRect().toRect();
    // The square holds about 30 * 30 = 900 pixels. Asking for more than 100 light ones shows that
    // something was painted without tying the test to one emoji font.
    int light = 0;
    for (int y = picture.top(); y <= picture.bottom(); ++y)
        for (int x = picture.left(); x <= picture.right(); ++x)
            light += image.pixelColor(x, y).lightness() > 230 ? 1 : 0;
    QVERIFY2(light > 100, qPrintable(QString::number(light)));

    QSignalSpy clicked(small, &QAbstractButton::clicked);
    QTest::mouseClick(small, Qt::LeftButton, {}, small->rect().center());
    QCOMPARE(clicked.size(), 1);
}

// Creates the application object and runs the slots. The moc include after it is needed because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestEmojiPicker)
#include "tst_EmojiPicker.moc"
