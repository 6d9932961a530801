/*
 * Turns mouse input on a list of note cards into signals or an open text field, and replaces
 * estimated row heights by measured ones as rows come near the view. A press is tested against the
 * rectangles the delegate computes for the card. The delegate also knows the open field, while the
 * hover row is kept here; together they decide which card shows its actions. Layouts and scrolling
 * both lead to the settling step, which measures, lays out again and corrects the scroll position.
 */
#include "NoteListView.h"

#include "NoteCardDelegate.h"
#include "NoteListModel.h"

#include <QMouseEvent>
#include <QScrollBar>

NoteListView::NoteListView(NoteListModel *model, QWidget *parent)
    : QListView(parent), _model(model), _delegate(new NoteCardDelegate(this, model))
{
    setObjectName(QStringLiteral("noteList"));
    model->setFont(font());
    setModel(model);
    setItemDelegate(_delegate);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    verticalScrollBar()->setSingleStep(24);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView#noteList { background: transparent; border: none; }"));

    // Scrolling brings rows near the view that may still have estimated heights. The settling step
    // moves this bar itself, so it relies on _settling to ignore the signal it causes.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &NoteListView::_settleRowsNearView);
    // A removed or reset row takes its hover with it.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { _hoverRow = -1; });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { _hoverRow = -1; });
}

bool NoteListView::showsActions(int row) const
{
    return row >= 0 && (row == _hoverRow || row == _delegate->openRow());
}

void NoteListView::editRow(int row)
{
    const QModelIndex index = _model->index(row);
    if (!index.isValid())
        return;
    // A field already open on this row is kept and only gets the cursor and focus; one on another
    // row is closed first.
    if (_delegate->openRow() != row) {
        closeField();
        edit(index);
    }
    if (NoteTextField *field = _delegate->openField()) {
        field->moveCursor(QTextCursor::End);
        field->setFocus(Qt::MouseFocusReason);
    }
}

void NoteListView::closeField()
{
    if (NoteTextField *field = _delegate->openField())
        closeEditor(field, QAbstractItemDelegate::NoHint);
}

void NoteListView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // The delegate drops its reference before the base class disposes of the editor, so
    // openField() cannot hand out a field that is going away.
    _delegate->forgetField(editor);
    QListView::closeEditor(editor, hint);
    viewport()->update();
}

void NoteListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) {
        closeField();
        emit bodyClicked();
        event->accept();
        return;
    }
    const int row = index.row();
    const NoteCardGeometry g = _delegate->geometry(index, visualRect(index));
    event->accept();
    // The order of the tests decides. The icon and the action buttons return before the text
    // branch, so a click on them neither opens nor closes a field. The action buttons count only
    // while the row shows them.
    if (!g.icon.isEmpty() && g.icon.contains(point)) {
        emit pickerRequested(row, g.icon);
        return;
    }
    if (showsActions(row) && g.deleteButton.contains(point)) {
        emit deleteRequested(row);
        return;
    }
    if (showsActions(row) && g.emojiButton.contains(point)) {
        emit pickerRequested(row, g.emojiButton);
        return;
    }
    if (!g.card.contains(point)) {
        closeField();
        emit bodyClicked();
        return;
    }
    // Anywhere else on the card edits its text, the cursor where the click was.
    if (_delegate->openRow() != row) {
        closeField();
        edit(index);
    }
    if (NoteTextField *field = _delegate->openField()) {
        // The click is in viewport coordinates, while cursorForPosition expects the field's own.
        const QPoint inField = field->mapFrom(viewport(), point);
        field->setTextCursor(field->cursorForPosition(inField));
        field->setFocus(Qt::MouseFocusReason);
    }
}

void NoteListView::mouseMoveEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    _setHoverRow(index.isValid() ? index.row() : -1);
    event->accept();
}

void NoteListView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void NoteListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt delivers the second press of a quick pair as a double click, so without this every other
    // fast click would be lost.
    mousePressEvent(event);
}

void NoteListView::leaveEvent(QEvent *event)
{
    _setHoverRow(-1);
    QListView::leaveEvent(event);
}

void NoteListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Heights are measured per width: a new width lays every card out again.
    if (viewport()->width() != _lastWidth) {
        _lastWidth = viewport()->width();
        scheduleDelayedItemsLayout();
    }
}

void NoteListView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        _model->setFont(font());
        scheduleDelayedItemsLayout();
    }
    QListView::changeEvent(event);
}

void NoteListView::doItemsLayout()
{
    QListView::doItemsLayout();
    _settleRowsNearView();
}

bool NoteListView::_measureRowsNearView()
{
    const int rows = _model->rowCount();
    if (rows == 0)
        return false;
    const int page = viewport()->height();
    QModelIndex first = indexAt(QPoint(viewport()->width() / 2, 0));
    // With no card at the top middle point, a scrolled list starts from its last row and an
    // unscrolled one from its first.
    const int start = first.isValid() ? first.row() : (verticalScrollBar()->value() > 0 ? rows - 1 : 0);
    bool changed = false;
    // With a viewport 600 high, this goes up while a row's bottom is at -600 or below, and the
    // next loop goes down while a row's top is at 1200 or above. Measuring may change heights, but
    // positions stay as they are until the next layout.
    for (int row = start; row >= 0 && visualRect(_model->index(row)).bottom() >= -page; --row)
        changed |= _delegate->measureRow(row);
    for (int row = start + 1; row < rows && visualRect(_model->index(row)).top() <= 2 * page; ++row)
        changed |= _delegate->measureRow(row);
    return changed;
}

void NoteListView::_settleRowsNearView()
{
    if (_settling)
        return;
    _settling = true;
    QScrollBar *bar = verticalScrollBar();
    // Each pass measures the rows that came near the view; a few settle any text.
    for (int pass = 0; pass < 4 && _measureRowsNearView(); ++pass) {
        // Read before the layout changes the maximum. A list that fits the view has value 0 and
        // does not count as being at its end. Otherwise the first card is the anchor: if its top
        // moves from -10 to 30, the bar goes 40 further and the card is back at -10.
        const bool atEnd = bar->value() > 0 && bar->value() >= bar->maximum();
        const QPersistentModelIndex anchor = indexAt(QPoint(viewport()->width() / 2, 0));
        const int anchorTop = anchor.isValid() ? visualRect(anchor).top() : 0;
        // The base class version is called because the override would come back to this method.
        QListView::doItemsLayout();
        if (atEnd)
            bar->setValue(bar->maximum());
        else if (anchor.isValid())
            bar->setValue(bar->value() + visualRect(anchor).top() - anchorTop);
    }
    _settling = false;
}

void NoteListView::_setHoverRow(int row)
{
    if (row == _hoverRow)
        return;
    const int old = _hoverRow;
    _hoverRow = row;
    // The old row may lie past the end of a list that has become shorter.
    if (old >= 0 && old < _model->rowCount())
        viewport()->update(visualRect(_model->index(old)));
    if (row >= 0)
        viewport()->update(visualRect(_model->index(row)));
}
