/*
 * Shows an ImageViewEditor over files written into a temporary folder and judges it by its state,
 * its child widgets and the pixels of a grab. A test first writes its file, then has show() build
 * the view on it, then polls until the state is shown or failed; only after that do pixels mean
 * anything. The folder outlives the single tests and their rows, so names such as p.png are
 * written over again, while the view is dropped after each row. The last test takes the same error
 * path through a ContentPanel instead of show().
 */
#include "ui/editors/ImageViewEditor.h"
#include "ui/panels/ContentPanel.h"
#include "PanelFixture.h"

#include <QBuffer>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// One flat colour for the whole picture, so scaling cannot bring other colours into its inside and
// any inner pixel can be checked against it.
const QColor kPicture(0xD0, 0x20, 0x20);
const QColor kErrorFill(0xE0, 0xE0, 0xE0);

// Gives back what save() reports, so a caller can tell a picture that was not written from a view
// that fails to show it.
bool writePicture(const QString &path, QSize size, const char *format)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(kPicture);
    return picture.save(path, format, 100);
}

// Each channel may be off by at most 11: for a red of 208, 197 to 219 pass and 196 does not.
bool isColour(QRgb pixel, const QColor &expected)
{
    const QColor colour(pixel);
    // JPEG shifts colours a little.
    return qAbs(colour.red() - expected.red()) < 12 && qAbs(colour.green() - expected.green()) < 12 &&
           qAbs(colour.blue() - expected.blue()) < 12;
}

bool isPicture(QRgb pixel)
{
    return isColour(pixel, kPicture);
}
} // namespace

// The image view alone in a window, over pictures written into a temporary folder.
class TestImageViewEditor : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    // Owns the view under test; the pointer that show() returns is good only until the next show()
    // or cleanup().
    std::unique_ptr<ImageViewEditor> view;

    QString path(const QString &name) const { return folder.filePath(name); }

    // The file must be in place before this call, as the view gets its path on construction. A
    // window that is not exposed in time only gives a warning; the checks of the calling test then
    // decide.
    ImageViewEditor *show(const QString &file, QSize size)
    {
        view = std::make_unique<ImageViewEditor>(file);
        view->resize(size);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            qWarning("image view not exposed");
        return view.get();
    }

private slots:
    // QtTest calls this after each data row, also when a check has ended the row early, so no view
    // is left over for the next one.
    void cleanup() { view.reset(); }

    void fitsThePictureInsideKeepingItsProportions_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("viewSize");
        // Where the picture must lie in the view's coordinates. For 200 x 100 in a view of 316 x
        // 316 the padded area is 300 x 300, the scale is the smaller of 300/200 and 300/100, so
        // 1.5, and the result is 300 x 150 with its top at 8 + (300 - 150) / 2 = 83.
        QTest::addColumn<QRect>("drawn");
        // The padded area is the view less 8 px on each side.
        QTest::newRow("wide picture, limited by width") << QSize(200, 100) << QSize(316, 316) << QRect(8, 83, 300, 150);
        // Here the height decides: the padded area is 400 x 200, the scale is 200/200 = 1, and the
        // left edge is 8 + (400 - 50) / 2 = 183.
        QTest::newRow("tall picture, limited by height") << QSize(50, 200) << QSize(416, 216) << QRect(183, 8, 50, 200);
        // Scaling goes up as well as down: 20 x 10 fills the area of 200 x 100 at ten times its
        // size.
        QTest::newRow("small picture grows") << QSize(20, 10) << QSize(216, 116) << QRect(8, 8, 200, 100);
    }
    void fitsThePictureInsideKeepingItsProportions()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, viewSize);
        QFETCH(QRect, drawn);
        QVERIFY(writePicture(path(QStringLiteral("p.png")), picture, "PNG"));
        ImageViewEditor *editor = show(path(QStringLiteral("p.png")), viewSize);
        QTRY_COMPARE(editor->state(), ImageViewEditor::State::shown);
        // The error view is a child even while a picture is shown, so it is found here and must be
        // hidden.
        QVERIFY(!editor->findChild<QWidget *>(QStringLiteral("imageErrorView"))->isVisible());

        // The expected rectangles are used directly as pixel positions in the grab, which fits a
        // device pixel ratio of 1.
        const QImage shot = editor->grab().toImage();
        // QRect::bottomRight() is the last pixel inside, (307, 232) for the first row, so both
        // corners must already have the picture's colour.
        for (const QPoint inside : {drawn.topLeft(), drawn.bottomRight(), drawn.center()})
            QVERIFY2(isPicture(shot.pixel(inside)),
                     qPrintable(QStringLiteral("at %1,%2").arg(inside.x()).arg(inside.y())));
        // One step beyond each corner must be free of the picture, which catches a size or offset
        // wrong by a single pixel. (3, 3) lies in the 8 px padding in all rows.
        for (const QPoint outside : {drawn.topLeft() - QPoint(1, 1), drawn.bottomRight() + QPoint(1, 1), QPoint(3, 3)})
            QVERIFY2(!isPicture(shot.pixel(outside)),
                     qPrintable(QStringLiteral("at %1,%2").arg(outside.x()).arg(outside.y())));
    }

    // The file's content decides how it is read, not its name.
    void decodesByContent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QColor>("colour");
        // Encodes in memory, so that the test can store the bytes under a name whose suffix says
        // something else.
        const auto encoded = [](const char *format) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImage picture(64, 32, QImage::Format_RGB32);
            picture.fill(kPicture);
            picture.save(&buffer, format, 100);
            return bytes;
        };
        // One red pixel; Qt reads GIF but does not write it.
        const QByteArray gif = QByteArray::fromHex("4749463839610100010080000"
                                                   "0ff00000000002c00000000010001000002024401003b");
        QTest::newRow("JPEG named .jfif") << "photo.jfif" << encoded("JPEG") << kPicture;
        QTest::newRow("PNG named .jpg") << "photo.jpg" << encoded("PNG") << kPicture;
        QTest::newRow("GIF") << "dot.gif" << gif << QColor(Qt::red);
    }
    void decodesByContent()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QColor, colour);
        // Closed before the view is made, so that all bytes are on disk when it reads them.
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // Less the padding this leaves 64 x 32, just the size of the encoded pictures. The
        // one-pixel GIF grows to 32 x 32 in the middle, so (40, 24) lies inside the picture in
        // each row.
        ImageViewEditor *editor = show(path(name), QSize(80, 48));
        QTRY_COMPARE(editor->state(), ImageViewEditor::State::shown);
        QVERIFY(isColour(editor->grab().toImage().pixel(40, 24), colour));
    }

    void playsAnAnimatedPicture()
    {
        // Two 1 x 1 frames, red then black, a tenth of a second each.
        const QByteArray gif = QByteArray::fromHex("474946383961010001008000"
                                                   "00ff0000000000"
                                                   "21f904000a000000"
                                                   "2c000000000100010000"
                                                   "0202440100"
                                                   "21f904000a000000"
                                                   "2c000000000100010000"
                                                   "02024c0100"
                                                   "3b");
        QFile file(path(QStringLiteral("blink.gif")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(gif);
        file.close();
        ImageViewEditor *editor = show(path(QStringLiteral("blink.gif")), QSize(48, 48));
        QTRY_COMPARE(editor->state(), ImageViewEditor::State::shown);
        QVERIFY(editor->isAnimated());
        // The first frame is red, so black in the centre means that playing has moved on. Each try
        // grabs the view anew, as the frame changes while the event loop runs.
        QTRY_VERIFY(isColour(editor->grab().toImage().pixel(24, 24), Qt::black));
    }

    // The name also steers the setup: a trailing "/" makes a folder, a name starting with "gone"
    // is left missing, and for the others the bytes are written as a file.
    void showsTheErrorViewForWhatCannotBeShown_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QByteArray png;
        {
            // The inner block ends the buffer, which writes into png, before the rows take their
            // bytes from it.
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QImage(50, 50, QImage::Format_RGB32).save(&buffer, "PNG");
        }
        QTest::newRow("missing file") << "gone.png" << QByteArray();
        QTest::newRow("text file") << "notes.txt" << QByteArray("just some words\n");
        // 40 bytes hold the PNG signature (8) and the whole header chunk (25), so the file still
        // starts as a valid PNG but its pixel data is missing.
        QTest::newRow("truncated picture") << "cut.png" << png.left(40);
        QTest::newRow("empty file") << "empty.png" << QByteArray("");
        QTest::newRow("a folder") << "folder.png/" << QByteArray();
    }
    void showsTheErrorViewForWhatCannotBeShown()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        if (name.endsWith(u'/')) {
            QVERIFY(QDir().mkpath(path(name)));
        } else if (!name.startsWith(QStringLiteral("gone"))) {
            // The file object closes at the end of this block, before show() opens the view on the
            // path.
            QFile file(path(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        ImageViewEditor *editor = show(path(name), QSize(300, 200));
        QTRY_COMPARE(editor->state(), ImageViewEditor::State::failed);
        QVERIFY(editor->image().isNull());

        auto *errorView = editor->findChild<QWidget *>(QStringLiteral("imageErrorView"));
        QVERIFY(errorView->isVisible());
        // The view of 300 x 200 less 8 px on each side, the same padding as around a picture.
        QCOMPARE(errorView->geometry(), QRect(8, 8, 284, 184));
        auto *text = editor->findChild<QLabel *>(QStringLiteral("imageErrorText"));
        QCOMPARE(text->text(), QStringLiteral("Unable to load image"));
        QCOMPARE(text->font().pixelSize(), 12);
        const QPixmap icon = editor->findChild<QLabel *>(QStringLiteral("imageErrorIcon"))->pixmap();
        // Compared in device-independent pixels, so a pixmap made with more pixels for a dense
        // screen still counts as 50 x 50.
        QCOMPARE(icon.deviceIndependentSize().toSize(), QSize(50, 50));

        const QImage shot = editor->grab().toImage();
        // (12, 12) is 4 px inside the error view and (3, 3) is in the padding, so the fill must
        // stop at the padding. No lossy format is involved, hence the exact comparison.
        QCOMPARE(QColor(shot.pixel(12, 12)), kErrorFill);
        QVERIFY(QColor(shot.pixel(3, 3)) != kErrorFill);
        // The darkest pixels of the icon and of the text are their own greys.
        const auto darkest = [&shot](QRect area) {
            // Smoothed edges mix the drawing colour with the lighter fill, so the darkest pixel is
            // the unmixed colour. An area with nothing darker than white yields white.
            QColor found = Qt::white;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (QColor(shot.pixel(x, y)).lightness() < found.lightness())
                        found = QColor(shot.pixel(x, y));
            return found;
        };
        const QWidget *iconLabel = editor->findChild<QLabel *>(QStringLiteral("imageErrorIcon"));
        // The label's own origin is mapped to the editor, because the grab is in the editor's
        // coordinates.
        QCOMPARE(darkest(QRect(iconLabel->mapTo(editor, QPoint()), iconLabel->size())), QColor(0x9E, 0x9E, 0x9E));
        QCOMPARE(darkest(QRect(text->mapTo(editor, QPoint()), text->size())), QColor(0x75, 0x75, 0x75));
        // Icon above text, both centred.
        QVERIFY(iconLabel->geometry().bottom() < text->geometry().top());
    }

    // The resize after the deletion forces a new layout: 300 x 200 of room gives a 200 x 200
    // picture from x = 58, centred on (158, 108). Only the picture held in memory can fill it.
    void keepsTheDecodedPictureWhenTheFileIsDeleted()
    {
        QVERIFY(writePicture(path(QStringLiteral("p.png")), QSize(100, 100), "PNG"));
        ImageViewEditor *editor = show(path(QStringLiteral("p.png")), QSize(216, 216));
        QTRY_COMPARE(editor->state(), ImageViewEditor::State::shown);
        QVERIFY(QFile::remove(path(QStringLiteral("p.png"))));
        editor->resize(316, 216);
        QTRY_COMPARE(editor->width(), 316);
        QVERIFY(isPicture(editor->grab().toImage().pixel(158, 108)));
        QCOMPARE(editor->state(), ImageViewEditor::State::shown);
    }

    // As the content panel shows it: a text file opened as an image gets the error view.
    void aTextFileOpenedAsImageInThePanelShowsTheErrorView()
    {
        // Declared before the panel, so it is destroyed after it; the panel works with the
        // fixture's file manager.
        PanelFixture fixture;
        const QString workspace = fixture.makeWorkspace(QStringLiteral("Desk"), {QStringLiteral("notes.txt")});
        ContentPanel panel(fixture.files());
        panel.resize(400, 300);
        panel.show();
        panel.loadContentAs(workspace + QStringLiteral("/notes.txt"), FileType::image);
        // No waiting here: the view has to be in the panel as soon as loadContentAs() returns,
        // though its state may settle later. The cast gives null for any other kind of view.
        auto *editor = qobject_cast<ImageViewEditor *>(panel.currentView());
        QVERIFY(editor);
        QTRY_COMPARE(editor->state(), ImageViewEditor::State::failed);
        QVERIFY(editor->findChild<QWidget *>(QStringLiteral("imageErrorView"))->isVisible());
    }
};

QTEST_MAIN(TestImageViewEditor)
#include "tst_ImageViewEditor.moc"
