#pragma once

#include <QString>

class QWidget;

// Where the user stands in an editor: the text field with the caret, the caret's position, the
// scroll position and the preview mode of the Markdown editors. Taken from a view before it is
// replaced by a fresh one of the same file, and given to the new view, as well as its text
// allows.
struct ViewPlace {
    QString fieldName;
    int cursor = -1;
    int anchor = -1;
    int scroll = 0;
    bool preview = false;

    static ViewPlace of(QWidget *view);
    void applyTo(QWidget *view) const;
};
