#pragma once

#include <QListView>

class NoteCardDelegate;
class NoteListModel;

// The scrolling list of note cards. Only the cards in view are painted; the note being edited
// gets a text field over its card. Rows are laid out with estimated heights; the rows in view
// and a page either side are measured exactly, keeping the first card in view where it stands. A card shows its action row (delete, emoji) while the
// pointer is over it or its text is being edited; clicks on the icon, the action row or the text
// are reported or open the field.
class NoteListView : public QListView {
    Q_OBJECT
public:
    explicit NoteListView(NoteListModel *model, QWidget *parent = nullptr);

    NoteCardDelegate *cardDelegate() const { return _delegate; }
    NoteListModel *noteModel() const { return _model; }
    int hoverRow() const { return _hoverRow; }
    // True when the row shows its action row.
    bool showsActions(int row) const;
    // Opens the text field of a row, the cursor at the end of its text.
    void editRow(int row);
    // Closes the open text field, if any.
    void closeField();
    // Lays out rows added or changed since the last layout at once, so that the scroll range
    // is right before the next frame.
    void layoutNow() { executeDelayedItemsLayout(); }
    void doItemsLayout() override;

signals:
    // Fires when the bin of a card was clicked.
    void deleteRequested(int row);
    // Fires when the icon or the small emoji button of a card was clicked; anchor is the
    // clicked button's rectangle in the viewport.
    void pickerRequested(int row, const QRect &anchor);
    // Fires on a click that hit no card.
    void bodyClicked();

protected slots:
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _setHoverRow(int row);
    // Measures the rows near the view exactly; true when a height changed.
    bool _measureRowsNearView();
    // Measures the rows near the view and, while that changes heights, lays the rows out again
    // with the first card in view (or the end of the list) kept in its place.
    void _settleRowsNearView();

    NoteListModel *_model;
    NoteCardDelegate *_delegate;
    int _hoverRow = -1;
    int _lastWidth = -1;
    bool _settling = false;
};
