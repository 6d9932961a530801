/*
 * Turns emoji text into pixmaps rendered from a folder of SVG files. paint asks pixmap for a
 * square image; pixmap serves it from the cache or renders the file that pictureFile finds,
 * falling back to a grey placeholder. pictureFile tries the names from candidateFileNames against
 * a listing of the folder read once. The listing, the resolved paths and the pixmaps live in one
 * Store, loaded on first use and refilled by reload.
 */
#include "EmojiImages.h"

#include <QCache>
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QSvgRenderer>

#include <cmath>

namespace {
constexpr uint kTextSelector = 0xFE0E;
constexpr uint kEmojiSelector = 0xFE0F;

bool isSkinTone(uint c) { return c >= 0x1F3FB && c <= 0x1F3FF; }

// Emoji of the table that the picture set lacks, drawn with the picture of the emoji they
// are named after.
const QHash<QString, QString> &standIns()
{
    // Matched on the exact text, and consulted before the folder: a file named 1FA7D.svg would not
    // be used while this entry stands.
    static const QHash<QString, QString> map{
        {QString::fromUcs4(U"\U0001FA7D"), QString::fromUcs4(U"\U0001F9EA")}, // test tube
    };
    return map;
}

QString fileName(const QList<uint> &codePoints)
{
    QStringList parts;
    for (uint c : codePoints)
        parts << QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    // The upper-casing above touches just the hex digits; the extension must stay lower case,
    // since names are compared with the listing exactly.
    return parts.join(QLatin1Char('-')) + QStringLiteral(".svg");
}

struct Store {
    QString folder;
    QSet<QString> files;
    QHash<QString, QString> resolved; // emoji -> full path or ""
    // At 4 bytes a pixel the limit holds one square of up to 2896 pixels a side, or many small
    // ones; the cache drops the least recently used first.
    QCache<QString, QPixmap> pixmaps{32 * 1024 * 1024}; // cost in bytes

    void load()
    {
        const QByteArray override = qgetenv("NIMBREL_EMOJI_DIR");
        folder = !override.isEmpty()
                     ? QString::fromLocal8Bit(override)
                     : QDir::cleanPath(QCoreApplication::applicationDirPath()
                                       + QStringLiteral("/../share/nimbrel/openmoji"));
        // One listing instead of a file-system query per emoji.
        const QStringList names = QDir(folder).entryList({QStringLiteral("*.svg")}, QDir::Files);
        files = QSet<QString>(names.begin(), names.end());
        // Both caches depend on the folder: resolved holds full paths and remembered misses,
        // pixmaps holds pictures and placeholders drawn from them.
        resolved.clear();
        pixmaps.clear();
    }
};

// Loading waits for the first call, because applicationDirPath needs the application object to
// exist.
Store &store()
{
    static Store instance;
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        instance.load();
    }
    return instance;
}

// A rounded square in a neutral grey with a soft outline: clearly "some emoji", never a glyph.
void paintPlaceholder(QPainter &painter, const QRectF &square)
{
    const qreal inset = square.width() * 0.12;
    const QRectF box = square.adjusted(inset, inset, -inset, -inset);
    const qreal radius = box.width() * 0.22;
    painter.setPen(QPen(QColor(128, 128, 128, 150), std::max(1.0, square.width() / 24.0)));
    painter.setBrush(QColor(128, 128, 128, 60));
    painter.drawRoundedRect(box, radius, radius);
}
} // namespace

QString EmojiImages::folder() { return store().folder; }

void EmojiImages::reload() { store().load(); }

// For a thumbs up with a skin tone, 1F44D 1F3FD, the names are 1F44D-1F3FD, 1F44D-FE0F-1F3FD and
// 1F44D. Names that come out equal are listed once, at their earliest place.
QStringList EmojiImages::candidateFileNames(const QString &emoji)
{
    const QList<uint> all = emoji.trimmed().toUcs4();
    if (all.isEmpty())
        return {};
    QList<uint> bare;
    for (uint c : all)
        if (c != kEmojiSelector && c != kTextSelector)
            bare.append(c);

    QStringList names;
    const auto add = [&names](const QList<uint> &codePoints) {
        if (codePoints.isEmpty())
            return;
        const QString name = fileName(codePoints);
        if (!names.contains(name))
            names.append(name);
    };
    add(all);
    add(bare);
    // The set names keycaps and some symbols with the selector after the first code point.
    QList<uint> selected = bare;
    // A text made of selectors alone leaves bare empty, and position 1 would then be out of range.
    if (!selected.isEmpty())
        selected.insert(1, kEmojiSelector);
    add(selected);
    QList<uint> toneless;
    for (uint c : bare)
        if (!isSkinTone(c))
            toneless.append(c);
    add(toneless);
    return names;
}

QString EmojiImages::pictureFile(const QString &emoji)
{
    Store &s = store();
    const auto known = s.resolved.constFind(emoji);
    if (known != s.resolved.constEnd())
        return *known;
    QString path;
    const QString lookedUp = standIns().value(emoji, emoji);
    for (const QString &name : candidateFileNames(lookedUp)) {
        if (s.files.contains(name)) {
            path = s.folder + QLatin1Char('/') + name;
            break;
        }
    }
    // Misses are stored too, as an empty path, so an emoji without a picture is searched for once
    // per load.
    s.resolved.insert(emoji, path);
    return path;
}

QPixmap EmojiImages::pixmap(const QString &emoji, int size, qreal devicePixelRatio)
{
    if (emoji.isEmpty() || size < 1)
        return {};
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // Rounded up so that the image is not short of pixels: 18 at a ratio of 1.25 is 22.5 and
    // becomes 23.
    const int pixels = int(std::ceil(size * ratio));
    // The key holds device pixels, so size 20 at ratio 2 and size 40 at ratio 1 share an entry.
    // The ratio is therefore set on the returned copy and not on the cached pixmap.
    const QString key = emoji + QLatin1Char('@') + QString::number(pixels);
    Store &s = store();
    if (const QPixmap *cached = s.pixmaps.object(key)) {
        QPixmap copy = *cached;
        copy.setDevicePixelRatio(ratio);
        return copy;
    }

    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is moved into the pixmap.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF square(0, 0, pixels, pixels);
        const QString file = pictureFile(emoji);
        QSvgRenderer renderer;
        if (!file.isEmpty() && renderer.load(file) && renderer.isValid()) {
            renderer.setAspectRatioMode(Qt::KeepAspectRatio);
            renderer.render(&painter, square);
        } else {
            paintPlaceholder(painter, square);
        }
    }
    QPixmap result = QPixmap::fromImage(std::move(image));
    // The cache owns the new pixmap and deletes it at once if it exceeds the limit; result is a
    // separate object and stays usable.
    s.pixmaps.insert(key, new QPixmap(result), int(qint64(pixels) * pixels * 4));
    result.setDevicePixelRatio(ratio);
    return result;
}

void EmojiImages::paint(QPainter &painter, const QRectF &target, const QString &emoji)
{
    const qreal side = std::min(target.width(), target.height());
    // Rounded down so the picture stays inside target: a side of 24.6 draws at 24, and a side
    // below 1 draws nothing.
    const int size = int(std::floor(side));
    const QPixmap picture = pixmap(emoji, size, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    if (picture.isNull())
        return;
    const QRectF square(target.center().x() - size / 2.0, target.center().y() - size / 2.0, size, size);
    painter.drawPixmap(square, picture, QRectF(picture.rect()));
}
