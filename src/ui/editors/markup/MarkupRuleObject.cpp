#include "editors/markup/MarkupRuleObject.h"

#include <QPaintDevice>
#include <QPainter>
#include <QTextDocument>

MarkupRuleObject::MarkupRuleObject(QObject *parent) : QObject(parent) {}

QSizeF MarkupRuleObject::intrinsicSize(QTextDocument *, int, const QTextFormat &)
{
    // The plain-text layout keeps the text width to itself, so the object only claims its height
    // and the line is drawn across the view when painted.
    return {1, thickness + 2 * spacing};
}

void MarkupRuleObject::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int,
                                  const QTextFormat &)
{
    qreal right = rect.right();
    if (const QPaintDevice *device = painter->device())
        right = std::max(right, device->width() - document->documentMargin());
    painter->fillRect(QRectF(rect.left(), rect.top() + spacing, right - rect.left(), thickness),
                      QColor(0x88, 0x88, 0x88));
}
