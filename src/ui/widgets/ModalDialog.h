#pragma once

#include "ui/theme/CustomColors.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <coroutine>
#include <functional>
#include <type_traits>

class QLabel;
class QPushButton;
class QVBoxLayout;

// The frame shared by the program's small dialogs: a card in the middle of the window over a
// dimmed backdrop. While open it keeps the pointer, the keyboard focus and the window's
// shortcuts to itself; Escape or a click on the backdrop dismisses it. It lives as a child
// of the window (not a window of its own), so it sits exactly over the window on every
// platform and needs no nested event loop: subclasses report their one result through a
// signal of their own and, by default, delete themselves afterwards (Qt::WA_DeleteOnClose).
class ModalDialog : public QWidget {
    Q_OBJECT
public:
    enum class Corners { rounded, bevelled };
    // How the window beneath shows while the dialog is open.
    enum class Barrier { dimmed, transparent };

    // The dialog covers the window that holds parent. Without a parent it becomes a small
    // window of its own (application-modal; a click outside it then cannot be seen).
    explicit ModalDialog(QWidget *parent, Corners corners = Corners::rounded);
    ~ModalDialog() override;

    // Shows the dialog over its window, moves the focus into it and returns at once.
    void open();
    bool isOpen() const { return _open; }
    // Closes the dialog without a result, as Escape does.
    void dismiss();

    // The card that holds the dialog's content.
    QWidget *card() const { return _card; }
    Corners corners() const { return _corners; }
    int cornerRadius() const { return _cornerRadius; }
    // The theme colour the card is filled with.
    QColor cardFill() const { return customColors().*_cardFill; }

    static constexpr int kRoundedRadius = 12;
    static constexpr int kBevel = 5;

protected:
    // The card's content column (24 px of padding, 16 px between rows).
    QVBoxLayout *contentLayout() const { return _content; }
    // A centred, wrapping title label named "titleLabel".
    QLabel *addTitle(const QString &text);
    // A wrapping plain-text line under the title, named "messageLabel".
    QLabel *addMessage(const QString &text);
    // A right-aligned row of buttons; each is named after its role by the caller.
    void addButtonRow(const QList<QPushButton *> &buttons);
    // A text button (primary colour, no fill) as the application's style sheet draws it.
    static QPushButton *makeTextButton(const QString &label, const QString &objectName);
    // A raised button (filled) as the application's style sheet draws it.
    static QPushButton *makeRaisedButton(const QString &label, const QString &objectName);
    // The theme's error colour, for texts and outlines that report a fault.
    static QColor errorColor();
    // Style for the card's outlined text fields (QLineEdit): radius 8, 12 x 8 px inside,
    // the primary colour when focused and the error colour while property hasError is true.
    QString outlinedFieldStyleSheet() const;
    void setPreferredCardWidth(int width);
    // A card of exactly this size, centred, in place of one sized to its content.
    void setCardSize(const QSize &size);
    void setBarrier(Barrier barrier);
    // The card's fill, one of the theme's extra colours, and the radius of rounded corners.
    void setCardLook(QColor CustomColors::*fill, int cornerRadius);
    void setInitialFocus(QWidget *widget) { _initialFocus = widget; }

    // Emits the subclass's "dismissed" result (none, or what dismissing means for it).
    virtual void emitNoResult() = 0;
    // Closes the dialog once: hides it, hands the focus back, runs emitResult, then deletes
    // the dialog later when Qt::WA_DeleteOnClose is set. Later calls do nothing.
    void finish(const std::function<void()> &emitResult);
    // For subclass destructors: a dialog destroyed while open still yields its no-result.
    void finishIfOpen();

    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void _placeCard();
    QRect _cardRectFor(const QSize &area) const;
    bool _owns(const QWidget *widget) const;
    void _keepFocus(QWidget *now);

    QWidget *_card = nullptr;
    QVBoxLayout *_content = nullptr;
    Corners _corners;
    // A window of its own where nothing blends its see-through parts: cut to the card.
    bool _maskedToCard = false;
    int _preferredCardWidth = 360;
    QSize _fixedCardSize;
    Barrier _barrier = Barrier::dimmed;
    QColor CustomColors::*_cardFill = &CustomColors::containerColor;
    int _cornerRadius = kRoundedRadius;
    bool _open = false;
    bool _pressedOutside = false;
    bool _destroying = false;
    QPointer<QWidget> _initialFocus;
    QPointer<QWidget> _lastFocus;
    QPointer<QWidget> _previousFocus;
    QMetaObject::Connection _focusWatch;
};

namespace ModalDialogDetail {
// Waits for a dialog's one result signal and resumes from the event loop, after the dialog
// has finished closing, so the caller may open the next dialog at once.
template <typename Dialog, typename Arg> struct ResultAwaiter {
    using Result = std::remove_cvref_t<Arg>;
    Dialog *dialog;
    void (Dialog::*signal)(Arg);
    Result result{};

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        QObject::connect(dialog, signal, [this, handle](Arg value) {
            result = value;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); },
                                      Qt::QueuedConnection);
        });
    }
    Result await_resume() { return std::move(result); }
};
} // namespace ModalDialogDetail

// Opens a dialog already built and yields its result, for callers written as coroutines.
template <typename Dialog, typename Arg>
QCoro::Task<std::remove_cvref_t<Arg>> openAndWait(Dialog *dialog, void (Dialog::*signal)(Arg))
{
    ModalDialogDetail::ResultAwaiter<Dialog, Arg> awaiter{dialog, signal};
    dialog->open();
    co_return co_await awaiter;
}
