#pragma once

#include "core/storage/EntryCopy.h"
#include "ui/widgets/ModalDialog.h"

class QCheckBox;

// Asks what to do with an entry copied into a folder where its name is taken: "Skip",
// "Keep both" (the copy takes a free name) or "Replace". It opens on "Keep both", so Enter
// loses nothing; Escape or a click beside the card skips. When more names of the same paste
// or drop are taken, "Apply to all" gives them the same answer.
//
// Children by object name: "titleLabel", "messageLabel", "applyToAllBox" (when more names are
// taken), "skipButton", "keepBothButton", "replaceButton".
class NameClashDialog : public ModalDialog {
    Q_OBJECT
public:
    NameClashDialog(QWidget *parent, const QString &takenPath, int othersLeft);
    ~NameClashDialog() override;

    static QCoro::Task<EntryCopy::Answer> ask(QWidget *parent, QString takenPath, int othersLeft);
    // The question for a paste or drop started by view: each dialog opens over its window.
    static EntryCopy::Question questionFor(QWidget *view);

signals:
    // Fires once when the dialog closes.
    void finishedWith(EntryCopy::Answer answer);

protected:
    void emitNoResult() override;

private:
    void _answer(EntryCopy::Choice choice);

    QCheckBox *_applyToAll = nullptr;
};
