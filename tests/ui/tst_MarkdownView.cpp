// The one Markdown look: the preview of ".md" files (the preview editor's Ctrl+E) and of ".test"
// files (the two-mode editor's preview) render the same Markdown the same way, in the theme's
// colours, and hand web links to the browser on Ctrl+click only.
#include "FileBytes.h"
#include "PanelFixture.h"
#include "ui/editors/MEditor.h"
#include "ui/editors/MarkdownEditor.h"
#include "ui/editors/MarkdownView.h"
#include "ui/theme/CustomColors.h"
#include "core/theme/ThemeModel.h"

#include <QDesktopServices>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextList>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Turns the look of a run into words in a fixed order, joined by blanks, so an expected string has
// to follow that order: "underlined link=… colour=…". Unstyled text yields an empty string, which
// describe() uses to leave out the separating blank.
QString describeFormat(const QTextCharFormat &format)
{
    QStringList parts;
    if (format.fontWeight() >= QFont::Bold)
        parts << QStringLiteral("bold");
    if (format.fontItalic())
        parts << QStringLiteral("italic");
    if (format.fontStrikeOut())
        parts << QStringLiteral("struck");
    if (format.fontUnderline())
        parts << QStringLiteral("underlined");
    if (format.isAnchor())
        parts << QStringLiteral("link=") + format.anchorHref();
    if (format.fontFixedPitch())
        parts << QStringLiteral("code");
    // A brush that isn't set still returns a default colour, so the property itself is asked for.
    // Text that keeps the palette's colour therefore prints no colour at all, which
    // themeColoursInBothThemes() relies on.
    if (format.hasProperty(QTextFormat::ForegroundBrush))
        parts << QStringLiteral("colour=") + format.foreground().color().name(QColor::HexArgb);
    if (format.hasProperty(QTextFormat::BackgroundBrush))
        parts << QStringLiteral("fill=") + format.background().color().name(QColor::HexArgb);
    return parts.join(u' ');
}

// Every block and run of a rendering with what it looks like, one line each.
QStringList describe(const QTextDocument *document)
{
    QStringList lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        QString line = QStringLiteral("block");
        // Ordinary paragraphs have level 0 and print no heading.
        if (format.headingLevel() > 0)
            line += QStringLiteral(" heading=%1").arg(format.headingLevel());
        if (const QTextList *list = block.textList()) {
            // Qt's list styles count downwards: disc, circle and square are -1 to -3, decimal is
            // -4 and the lettered and roman kinds lie below it. "At most decimal" therefore means
            // numbered.
            const bool numbered = list->format().style() <= QTextListFormat::ListDecimal;
            // The item number counts from 0, while the marker text added for numbered lists is
            // what the reader sees: item=0 goes with number='1.'.
            line += QStringLiteral(" list=%1 item=%2").arg(int(list->format().style())).arg(list->itemNumber(block));
            if (numbered)
                line += QStringLiteral(" number='%1'").arg(list->itemText(block));
        }
        // A Markdown rule is an empty block with this property, so it prints "block rule" and no
        // run line beneath.
        if (format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth))
            line += QStringLiteral(" rule");
        if (format.hasProperty(QTextFormat::BlockQuoteLevel))
            line += QStringLiteral(" quote=%1").arg(format.intProperty(QTextFormat::BlockQuoteLevel));
        // A block's fill is separate from the fill of its runs: a fenced code block is recognised
        // here, inline code in describeFormat().
        if (format.hasProperty(QTextFormat::BackgroundBrush))
            line += QStringLiteral(" fill=") + format.background().color().name(QColor::HexArgb);
        lines << line;
        // A fragment is a stretch of text with one character format, so a paragraph splits just
        // where its look changes. An empty block has no fragments and adds no lines here.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString look = describeFormat(it.fragment().charFormat());
            // Both values go in with one arg() call, so a "%2" inside the document's text isn't
            // taken for a placeholder. The quotes keep blanks at either end visible, as in "  '
            // and '".
            lines << QStringLiteral("  '%1'%2").arg(it.fragment().text(), look.isEmpty() ? QString() : u' ' + look);
        }
    }
    return lines;
}

// Writes a colour with its alpha in the same form as describeFormat() and describe(), so expected
// lines can be compared as plain text.
QString colour(const QColor &c)
{
    return c.name(QColor::HexArgb);
}

// The largest difference in a single channel, alpha left out: (25, 25, 25) against (25, 48, 32)
// gives 23.
int apart(const QColor &a, const QColor &b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}
} // namespace

// Qt Test runs init() and cleanup() around every data row, so no row sees the window, files or
// opened links of the one before. The tests get their two views from previewsOf() and compare them
// through describe().
class TestMarkdownView : public QObject {
    Q_OBJECT

    std::unique_ptr<PanelFixture> fixture;
    // Owns both editors as child widgets. Another previewsOf() call replaces it and deletes the
    // views returned earlier.
    std::unique_ptr<QWidget> window;
    QString folder;
    QList<QUrl> opened;

    // The rendering each editor shows in its preview for text: the ".md" one first.
    std::pair<MarkdownView *, MarkdownView *> previewsOf(const QByteArray &text)
    {
        // The same bytes go into both files before the editors are made on their paths, so a
        // difference between the previews can't come from the text.
        writeBytes(folder + QStringLiteral("/doc.md"), text);
        writeBytes(folder + QStringLiteral("/doc.test"), text);
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        // Made without a parent: adding the editors to the layout makes them children of the
        // window, which then deletes them.
        auto *md = new MEditor(folder + QStringLiteral("/doc.md"));
        auto *test = new MarkdownEditor(folder + QStringLiteral("/doc.test"));
        layout->addWidget(md);
        layout->addWidget(test);
        window->resize(600, 800);
        // A child widget counts as visible only within a shown window, which
        // bothPreviewsRenderAlike() checks, and the click test needs views that are laid out.
        window->show();
        md->togglePreviewMode();
        test->toggleMode();
        // findChild() gives null when no view has this name, so bothPreviewsRenderAlike() checks
        // both pointers before it reads a document.
        return {md->findChild<MarkdownView *>(QStringLiteral("markdownPreview")),
                test->findChild<MarkdownView *>(QStringLiteral("markdownPreview"))};
    }

public slots:
    // Stands in for the system's browser.
    void openInBrowser(const QUrl &url) { opened << url; }

private slots:
    void init()
    {
        fixture = std::make_unique<PanelFixture>();
        folder = fixture->makeWorkspace(QStringLiteral("Desk"));
        opened.clear();
        // "file" and "ftp" are caught as well, though no test expects them to open: a link handed
        // over by mistake lands in the opened list, where it fails the comparison, instead of
        // starting a program on the machine.
        for (const char *scheme : {"https", "http", "file", "ftp"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openInBrowser");
    }

    // The handlers point at this object and are taken back first. The window goes before the
    // fixture, since its editors have files open in the fixture's workspace.
    void cleanup()
    {
        for (const char *scheme : {"https", "http", "file", "ftp"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        window.reset();
        fixture.reset();
    }

    void bothPreviewsRenderAlike_data()
    {
        QTest::addColumn<QByteArray>("markdown");
        QTest::addColumn<QStringList>("expected");
        // The style numbers come from the enum, since describe() prints them as integers.
        const QString bullets = QString::number(int(QTextListFormat::ListDisc));
        const QString numbers = QString::number(int(QTextListFormat::ListDecimal));
        QTest::newRow("bullets keep their markers")
            << QByteArray("- one\n- two\n")
            << QStringList{QStringLiteral("block list=%1 item=0").arg(bullets), "  'one'",
                           QStringLiteral("block list=%1 item=1").arg(bullets), "  'two'"};
        QTest::newRow("numbers kept") << QByteArray("1. one\n2. two\n")
                                      << QStringList{QStringLiteral("block list=%1 item=0 number='1.'").arg(numbers),
                                                     "  'one'",
                                                     QStringLiteral("block list=%1 item=1 number='2.'").arg(numbers),
                                                     "  'two'"};
        QTest::newRow("emphasis in italics, strong in bold")
            << QByteArray("*a* and _b_ and **c** and ~~d~~\n")
            << QStringList{"block",     "  'a' italic", "  ' and '", "  'b' italic",
                           "  ' and '", "  'c' bold",   "  ' and '", "  'd' struck"};
        // The blank line above the dashes matters: directly under "above" they would turn that
        // line into a heading.
        QTest::newRow("rule between paragraphs")
            << QByteArray("above\n\n---\n\nbelow\n")
            << QStringList{"block", "  'above'", "block rule", "block", "  'below'"};
        QTest::newRow("heading and quote")
            << QByteArray("# Title\n\n> said\n")
            << QStringList{"block heading=1", "  'Title' bold", "block quote=1", "  'said'"};
    }
    // The ".test" rendering is compared with the ".md" one first, then the ".md" one with the
    // expected lines. The first failure thus tells that the two differ, the second that both are
    // wrong in the same way.
    void bothPreviewsRenderAlike()
    {
        QFETCH(QByteArray, markdown);
        QFETCH(QStringList, expected);
        const auto [md, test] = previewsOf(markdown);
        QVERIFY(md && test);
        QVERIFY(md->isVisible() && test->isVisible());
        const QStringList shown = describe(md->document());
        QCOMPARE(describe(test->document()), shown);
        QCOMPARE(shown, expected);
    }

    // Links, inline code and code blocks take the theme's colours, readable on the editors'
    // backgrounds in both built-in themes; other text keeps the palette's text colour.
    void themeColoursInBothThemes_data()
    {
        QTest::addColumn<bool>("light");
        QTest::newRow("Dark") << false;
        QTest::newRow("Light") << true;
    }
    void themeColoursInBothThemes()
    {
        QFETCH(bool, light);
        // Set before the editors exist, so the first rendering is already made in the row's theme.
        fixture->store.themes->setCurrentTheme(light ? ThemeModel::light() : ThemeModel::dark());
        const auto [md, test] = previewsOf("see [site](https://example.org) and `x`\n\n```\nblock\n```\n");
        QCOMPARE(describe(md->document()), describe(test->document()));
        // Link and code colours are worked out from the current theme instead of written down, so
        // a retuned theme doesn't break the test as long as the distances below hold.
        const QColor link = QApplication::palette().color(QPalette::Link);
        const CustomColors colours = customColors();
        const QColor code = AppTheme::markFill(AppTheme::Mark::selected, colours.containerColor2,
                                               colours.containerColor, colours.textSecondary);
        const QStringList shown = describe(md->document());
        // contains() on a string list compares whole entries, so an additional attribute on the
        // link, such as bold, fails here too.
        QVERIFY2(shown.contains(QStringLiteral("  'site' underlined link=https://example.org colour=") + colour(link)),
                 qPrintable(shown.join(u'\n')));
        QVERIFY2(shown.contains(QStringLiteral("  'x' code fill=") + colour(code)), qPrintable(shown.join(u'\n')));
        QVERIFY2(shown.contains(QStringLiteral("block fill=") + colour(code)), qPrintable(shown.join(u'\n')));
        // No word after the text means that no colour is set on it, so it's drawn in the palette's
        // text colour.
        QVERIFY2(shown.contains(QStringLiteral("  'see '")), qPrintable(shown.join(u'\n')));
        for (const QColor &background : {colours.containerColor, colours.containerColor1}) {
            // A link has to differ by at least 48 of 255 in one channel to be readable as text.
            // The code fill is a ground behind text, so 12 is enough for it.
            QVERIFY(apart(link, background) >= 0x30);
            QVERIFY(apart(code, background) >= 12);
            // Rules are drawn in the view's dark colour.
            QVERIFY(apart(md->palette().color(QPalette::Dark), background) >= 0x30);
        }

        // A theme change colours the shown rendering anew.
        fixture->store.themes->setCurrentTheme(light ? ThemeModel::dark() : ThemeModel::light());
        // Read after the switch, so the Dark row now expects the light theme's link colour. The
        // view is the same one as before; one that kept its old formats would fail.
        const QColor newLink = QApplication::palette().color(QPalette::Link);
        QVERIFY(
            describe(md->document())
                .contains(QStringLiteral("  'site' underlined link=https://example.org colour=") + colour(newLink)));
    }

    // A plain click on a link only places the caret; Ctrl+click hands web and mail links to the
    // browser, and nothing else.
    void ctrlClickOpensWebLinks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("opens");
        // A row's value must have exactly the type of its column, so the single modifier is
        // wrapped into the flags type.
        QTest::newRow("Ctrl+click, https")
            << "https://example.org/a" << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
        QTest::newRow("Ctrl+click, http")
            << "http://example.org/b" << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
        QTest::newRow("plain click") << "https://example.org/c" << Qt::KeyboardModifiers() << false;
        QTest::newRow("Ctrl+click, local file")
            << "file:///etc/hosts" << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
        QTest::newRow("Ctrl+click, other scheme")
            << "ftp://example.org/d" << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    }
    void ctrlClickOpensWebLinks()
    {
        QFETCH(QString, url);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, opens);
        const auto [md, test] = previewsOf(QStringLiteral("go to [the place](%1) now\n").arg(url).toUtf8());
        // Both views report to the same list, so it's emptied before each click.
        for (MarkdownView *view : {md, test}) {
            opened.clear();
            QTextCursor word = view->document()->find(QStringLiteral("place"));
            QVERIFY(!word.isNull());
            // Two characters into "place" lies well inside the link, so the point doesn't fall on
            // its edge. Setting the position also drops the selection that find() made.
            word.setPosition(word.selectionStart() + 2);
            // cursorRect() and anchorAt() both use viewport coordinates, which is why the click
            // below goes to the viewport and not to the view.
            const QPoint at = view->cursorRect(word).center();
            QCOMPARE(view->anchorAt(at), url);
            QSignalSpy spy(view, &MarkdownView::linkOpened);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, at);
            // The address must arrive once and unchanged, and linkOpened must be sent exactly when
            // the browser is called: one entry and one signal, or none of either.
            QCOMPARE(opened, opens ? QList<QUrl>{QUrl(url)} : QList<QUrl>{});
            QCOMPARE(spy.count(), opens ? 1 : 0);
        }
    }
};

// Provides the QApplication that widgets need. The moc file is included below because a Q_OBJECT
// class defined in a .cpp file needs its meta-object code in the same unit.
QTEST_MAIN(TestMarkdownView)
#include "tst_MarkdownView.moc"
