#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;

// Draws emoji as pictures of the OpenMoji set (CC BY-SA 4.0), never as font glyphs.
//
// The pictures are SVG files named after their code points in upper-case hex, at least four
// digits, joined by "-" ("1F600.svg", "0023-FE0F-20E3.svg"), in the folder given by the
// environment variable NIMBREL_EMOJI_DIR or else <application dir>/../share/nimbrel/openmoji.
// Any emoji text is looked up, not only the picker's: with and without variation selectors,
// and without its skin-tone modifiers as a last resort. A non-empty text with no picture is
// drawn as a neutral placeholder; the empty text draws nothing.
//
// Pictures are rendered once per emoji, size and pixel ratio and kept in a bounded cache.
// Use from the UI thread only.
class EmojiImages {
public:
    // The folder the pictures are read from (it may not exist).
    static QString folder();
    // Looks the folder up again (after NIMBREL_EMOJI_DIR changed) and empties the cache.
    static void reload();

    // The file names tried for an emoji, best first.
    static QStringList candidateFileNames(const QString &emoji);
    // The full path of the emoji's picture, or "" when the set has none.
    static QString pictureFile(const QString &emoji);
    static bool hasPicture(const QString &emoji) { return !pictureFile(emoji).isEmpty(); }

    // The emoji drawn in a square of size x size logical pixels at the given device pixel
    // ratio: its picture, or the placeholder. A null pixmap for the empty text or size < 1.
    static QPixmap pixmap(const QString &emoji, int size, qreal devicePixelRatio = 1.0);
    // Draws the emoji centred in target, as large as fits, at the painter's pixel ratio.
    static void paint(QPainter &painter, const QRectF &target, const QString &emoji);
};
