#include "ui/editors/MarkdownView.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/CustomColors.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>
#include <QUrl>

namespace {
constexpr int kDocumentMargin = 12;

// Code lies on containerColor2; where that would not show on the editors' backgrounds
// (containerColor and containerColor1, a step apart), on a fill moved toward the secondary text
// colour far enough to show on both.
QColor codeFill()
{
    const CustomColors colours = customColors();
    return AppTheme::markFill(AppTheme::Mark::selected, colours.containerColor2, colours.containerColor,
                              colours.textSecondary);
}

bool isCode(const QTextCharFormat &format)
{
    return format.fontFixedPitch() || format.fontFamilies().toStringList().contains(QStringLiteral("monospace"));
}
} // namespace

MarkdownView::MarkdownView(QWidget *parent) : QTextEdit(parent)
{
    setReadOnly(true);
    // Links are followed by our own Ctrl+click, never by a plain click.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("MarkdownView { background: transparent; border: none; }"));
    viewport()->setMouseTracking(true);
    AppTheme::follow(this, [this] { _render(); });
}

void MarkdownView::showMarkdown(const QString &markdown, const QString &baseFolder)
{
    _markdown = markdown;
    document()->setBaseUrl(baseFolder.isEmpty() ? QUrl() : QUrl::fromLocalFile(baseFolder + QLatin1Char('/')));
    _render();
}

void MarkdownView::_render()
{
    // Rules are drawn in the palette's dark colour, which dark themes make as dark as the page.
    QPalette rules = palette();
    rules.setColor(QPalette::Dark, customColors().iconColor);
    setPalette(rules);
    render(*document(), _markdown);
}

void MarkdownView::render(QTextDocument &document, const QString &markdown)
{
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    document.setDocumentMargin(kDocumentMargin);

    const QColor link = QApplication::palette().color(QPalette::Link);
    const QColor code = codeFill();
    // Collected first: restyling merges and splits the fragments being walked.
    QList<int> codeBlocks;
    struct Restyle {
        int start;
        int length;
        QTextCharFormat format;
    };
    QList<Restyle> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat blockFormat = block.blockFormat();
        if (blockFormat.hasProperty(QTextFormat::BlockCodeFence) || blockFormat.nonBreakableLines())
            codeBlocks << block.position();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (format.isAnchor()) {
                format.setForeground(link);
                format.setFontUnderline(true);
            } else if (isCode(format)) {
                format.setBackground(code);
            } else if (format.fontUnderline()) {
                // Qt's GitHub reading underlines _emphasis_; it is emphasis, in italics, so
                // that only links are underlined.
                format.setFontUnderline(false);
                format.setFontItalic(true);
            } else {
                continue;
            }
            runs.append({fragment.position(), fragment.length(), format});
        }
    }
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // Fenced and indented code blocks: their whole width on the code fill.
    for (const int position : codeBlocks) {
        cursor.setPosition(position);
        QTextBlockFormat format = cursor.blockFormat();
        format.setBackground(code);
        cursor.setBlockFormat(format);
    }
    for (const Restyle &run : runs) {
        cursor.setPosition(run.start);
        cursor.setPosition(run.start + run.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(run.format);
    }
    cursor.endEditBlock();
    document.setModified(false);
}

bool MarkdownView::opensLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

void MarkdownView::mouseMoveEvent(QMouseEvent *event)
{
    QTextEdit::mouseMoveEvent(event);
    const QString anchor = anchorAt(event->position().toPoint());
    if (anchor.isEmpty()) {
        viewport()->setCursor(Qt::IBeamCursor);
        return;
    }
    viewport()->setCursor(Qt::PointingHandCursor);
    QToolTip::showText(event->globalPosition().toPoint(), tr("Ctrl+click to open %1").arg(anchor), viewport());
}

void MarkdownView::mouseReleaseEvent(QMouseEvent *event)
{
    QTextEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !event->modifiers().testFlag(Qt::ControlModifier))
        return;
    const QUrl url = QUrl(anchorAt(event->position().toPoint()));
    if (url.isEmpty() || !opensLink(url))
        return;
    QDesktopServices::openUrl(url);
    emit linkOpened(url);
}
