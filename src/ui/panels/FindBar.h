#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QTextDocument;
class QToolButton;

// The bar that finds text in the open file: a field, the match count ("2 of 5"), buttons for
// the previous and next match and one that closes it. Enter goes to the next match, Shift+Enter
// to the previous one, Escape closes the bar and leaves the caret on the match. Case is ignored.
// The text field searched (a QPlainTextEdit or QTextEdit) is asked for each time, since an
// editor may swap fields (edit and preview).
//
// Children by object name: "findField", "findCount", "findPrevious", "findNext", "findClose".
class FindBar : public QWidget {
    Q_OBJECT
public:
    using TargetFinder = std::function<QWidget *()>;

    explicit FindBar(TargetFinder target, QWidget *parent = nullptr);

    // Shows the bar with the field focused and its text selected, and finds again.
    void open();
    void close();
    void findNext();
    void findPrevious();

    // What the count shows: "2 of 5", "No matches", or nothing for an empty field.
    QString countText() const;
    int matchCount() const { return int(_matches.size()); }
    // The match selected, counted from 0; -1 when none.
    int currentMatch() const { return _current; }

signals:
    // Fires when the bar closes.
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Match {
        int start;
        int end;
    };
    static QList<Match> _findAll(QTextDocument *document, const QString &query);
    void _search();
    void _select(int index);
    void _showCount();
    void _applyTheme();
    void _watchDocument(QTextDocument *document);

    TargetFinder _target;
    QList<Match> _matches;
    int _current = -1;
    QPointer<QTextDocument> _document;

    QLineEdit *_field;
    QLabel *_count;
    QToolButton *_previous;
    QToolButton *_next;
    QToolButton *_close;
};
