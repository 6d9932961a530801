/*
 * Finds the field's text in the document of whichever text widget the target callback returns, and
 * steps that widget's selection through the results. Opening the bar or typing in it runs _search,
 * which watches the document, collects the matches in text order and hands one to _select; the
 * next and previous steps go straight to _select. _matches and _current have to change together:
 * once a step is done, _current is -1 while the list is empty and a valid index otherwise. Edits
 * to the document while the bar is showing rebuild both without moving the caret.
 */
#include "FindBar.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/CustomColors.h"
#include "ui/theme/CustomIcons.h"
#include "ui/theme/StyleSheets.h"
#include "ui/widgets/TextFieldCursor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

namespace {
using TextFieldCursor::cursorOf;
using TextFieldCursor::documentOf;

constexpr int kIconSize = 18;
// Counting stops here: past it the count says "many" and the walk ends, so a one-letter search
// in a huge file stays quick.
constexpr int kMaxMatches = 10000;

QToolButton *barButton(QWidget *parent, const QString &objectName, const QString &toolTip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    // 28 by 28 pixels round an 18 pixel icon, which leaves 5 on each side.
    button->setFixedSize(kIconSize + 10, kIconSize + 10);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setCursor(Qt::PointingHandCursor);
    // The field keeps the focus: Enter and Escape work there.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}
} // namespace

FindBar::FindBar(TargetFinder target, QWidget *parent)
    : QWidget(parent), _target(std::move(target)), _field(new QLineEdit(this)), _count(new QLabel(this)),
      _previous(barButton(this, QStringLiteral("findPrevious"), QStringLiteral("Previous match (Shift+Enter)"))),
      _next(barButton(this, QStringLiteral("findNext"), QStringLiteral("Next match (Enter)"))),
      _close(barButton(this, QStringLiteral("findClose"), QStringLiteral("Close (Escape)")))
{
    setObjectName(QStringLiteral("findBar"));
    _field->setObjectName(QStringLiteral("findField"));
    _field->setPlaceholderText(QStringLiteral("Find in file"));
    // Key presses for the field pass through eventFilter before the field sees them.
    _field->installEventFilter(this);
    _count->setObjectName(QStringLiteral("findCount"));
    _count->setMinimumWidth(80);
    _count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 8, 6);
    row->setSpacing(4);
    row->addWidget(_field, 1);
    row->addWidget(_count);
    row->addWidget(_previous);
    row->addWidget(_next);
    row->addWidget(_close);

    connect(_field, &QLineEdit::textChanged, this, &FindBar::_search);
    connect(_previous, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(_next, &QToolButton::clicked, this, &FindBar::findNext);
    connect(_close, &QToolButton::clicked, this, &FindBar::close);

    _applyTheme();
    AppTheme::follow(this, [this] { _applyTheme(); });
    // Without an explicit hide the bar would appear together with its parent.
    hide();
}

void FindBar::open()
{
    show();
    _field->setFocus(Qt::ShortcutFocusReason);
    _field->selectAll();
    // Edits are not followed while the bar is hidden and the target may be another field by now,
    // so the matches are collected again even when the text is the same.
    _search();
}

void FindBar::close()
{
    // A second close in a row ends here, so closed() is not emitted twice for one opening.
    if (isHidden())
        return;
    // Read before hide(), which takes the focus away from the field. If the focus was outside the
    // bar, it stays where it is.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    hide();
    // The caret goes back to the text, on the match it was left at.
    if (QWidget *field = _target(); field && hadFocus)
        field->setFocus(Qt::OtherFocusReason);
    emit closed();
}

void FindBar::findNext()
{
    // Wraps from the last match to the first: with 5 matches, (4 + 1) % 5 is 0.
    if (!_matches.isEmpty())
        _select((_current + 1) % int(_matches.size()));
}

void FindBar::findPrevious()
{
    // Adding the size keeps the left side of % from going negative: from the first of 5, (0 - 1 +
    // 5) % 5 is 4, the last.
    if (!_matches.isEmpty())
        _select((_current - 1 + int(_matches.size())) % int(_matches.size()));
}

QString FindBar::countText() const
{
    if (_field->text().isEmpty())
        return {};
    if (_matches.isEmpty())
        return QStringLiteral("No matches");
    // A list at the limit gets a plus sign, since the walk stopped there and the document may hold
    // more: "1 of 10000+".
    const QString total = _matches.size() >= kMaxMatches ? QStringLiteral("%1+").arg(kMaxMatches)
                                                          : QString::number(_matches.size());
    return QStringLiteral("%1 of %2").arg(_current + 1).arg(total);
}

void FindBar::_watchDocument(QTextDocument *document)
{
    if (document == _document)
        return;
    // The handler below fills _matches from _document, so a document left behind must not trigger
    // it any more.
    if (_document)
        disconnect(_document, nullptr, this, nullptr);
    _document = document;
    if (!document)
        return;
    // Typing in the text while the bar is open changes the matches, never the caret.
    connect(document, &QTextDocument::contentsChanged, this, [this] {
        if (isHidden())
            return;
        const int keep = _current;
        _matches = _findAll(_document, _field->text());
        // Keeps the index as far as the new list allows: 4 becomes 2 when three matches are left,
        // and -1 becomes 0 when the first ones turn up.
        _current = _matches.isEmpty() ? -1 : qBound(0, keep, int(_matches.size()) - 1);
        _showCount();
    });
}

QList<FindBar::Match> FindBar::_findAll(QTextDocument *document, const QString &query)
{
    QList<Match> found;
    if (!document || query.isEmpty())
        return found;
    QTextCursor at(document);
    // Each find starts at the end of the selection found before, so matches come in ascending
    // order and do not overlap: "aa" in "aaaa" gives 0 to 2 and 2 to 4. A null cursor means there
    // are no more.
    while (found.size() < kMaxMatches && !(at = document->find(query, at)).isNull())
        found.append({at.selectionStart(), at.selectionEnd()});
    return found;
}

void FindBar::_search()
{
    QWidget *field = _target();
    QTextDocument *document = documentOf(field);
    _watchDocument(document);
    _matches = _findAll(document, _field->text());
    _current = -1;
    if (!_matches.isEmpty()) {
        // The first match from where the caret stands, so that typing more letters stays on it.
        const int from = cursorOf(field).selectionStart();
        // With a match at 10 to 12 selected, from is 10, so a query one letter longer that also
        // fits there is found at 10 again and not at the next place.
        int first = 0;
        while (first < _matches.size() && _matches.at(first).start < from)
            ++first;
        // With no match from the caret on, the search wraps to the first one in the document.
        _select(first < _matches.size() ? first : 0);
        return;
    }
    _showCount();
}

// The index has to be valid for _matches; callers check that the list is not empty.
void FindBar::_select(int index)
{
    _current = index;
    QWidget *field = _target();
    if (QTextDocument *document = documentOf(field)) {
        // The anchor goes to the start and the caret to the end. selectionStart() is then the
        // start of the match, which is where the next _search begins.
        QTextCursor cursor(document);
        cursor.setPosition(_matches.at(index).start);
        cursor.setPosition(_matches.at(index).end, QTextCursor::KeepAnchor);
        TextFieldCursor::show(field, cursor);
    }
    _showCount();
}

void FindBar::_showCount()
{
    _count->setText(countText());
    // With a single match both steps would lead back to it.
    _previous->setEnabled(_matches.size() > 1);
    _next->setEnabled(_matches.size() > 1);
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Tested as a bit, because Enter on the keypad also carries the keypad modifier.
            if (key->modifiers() & Qt::ShiftModifier)
                findPrevious();
            else
                findNext();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FindBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), customColors().containerColor);
}

void FindBar::_applyTheme()
{
    const QPalette palette = QApplication::palette();
    _field->setStyleSheet(StyleSheets::outlinedField(QStringLiteral("QLineEdit#findField"),
                                                     StyleSheets::themedFieldColours(palette), 6,
                                                     QMargins(8, 4, 8, 4)));
    const QColor icon = customColors().iconColor;
    // Tint and pixel ratio are fixed in the rendered icon, so a theme change has to render all
    // three again.
    const qreal dpr = devicePixelRatioF();
    const auto tinted = [&](const QString &name) {
        return QIcon(CustomIcons::renderTinted(QStringLiteral(":/assets/icons/%1.svg").arg(name), kIconSize, icon, dpr));
    };
    _previous->setIcon(tinted(QStringLiteral("find_previous")));
    _next->setIcon(tinted(QStringLiteral("find_next")));
    _close->setIcon(tinted(QStringLiteral("panel_clear")));
    update();
}
