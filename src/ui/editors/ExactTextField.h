#pragma once

#include "ui/editors/FieldText.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QWidget>

// A Qt multi-line text field (QPlainTextEdit or QTextEdit) that keeps text in = text out (see
// FieldText): exactText() gives back every character that setExactText() put in and the user
// typed, Enter and Shift+Enter make an ordinary line break (never a U+2028 in the line), and
// copying keeps every character (no-break spaces stay). Tab types a tab, and Shift+Tab, which
// types nothing, moves the keyboard focus back out of the field, so the keyboard never gets stuck
// in it.
template <class Field> class ExactTextField : public Field {
public:
    using Field::Field;

    QString exactText() const { return FieldText::text(this->document()); }
    // Replaces the text, with no undo step; the cursor goes to the start.
    void setExactText(const QString &text)
    {
        FieldText::set(this->document(), text);
        this->moveCursor(QTextCursor::Start);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (this->isReadOnly() || !FieldText::typesLineBreak(event)) {
            Field::keyPressEvent(event);
            return;
        }
        QTextCursor cursor = this->textCursor();
        FieldText::insert(cursor, QStringLiteral("\n"));
        this->setTextCursor(cursor);
        this->ensureCursorVisible();
        event->accept();
    }

    bool focusNextPrevChild(bool next) override
    {
        if (!next)
            return QWidget::focusNextPrevChild(false);
        return Field::focusNextPrevChild(next);
    }

    QMimeData *createMimeDataFromSelection() const override
    {
        auto *data = new QMimeData;
        data->setText(FieldText::selectedText(this->textCursor()));
        return data;
    }
};
