#pragma once

#include <QObject>
#include <QTextObjectInterface>

// The inline view that stands for a line of three or more hyphens in preview mode: a divider
// 2 thick in grey across the text width, with 8 of free space above and below. Register it on a
// document's layout for kMarkupRuleObjectType.
class MarkupRuleObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    static constexpr qreal thickness = 2;
    static constexpr qreal spacing = 8;

    explicit MarkupRuleObject(QObject *parent = nullptr);

    QSizeF intrinsicSize(QTextDocument *document, int positionInDocument, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int positionInDocument,
                    const QTextFormat &format) override;
};
