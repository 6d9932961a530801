#pragma once

#include <QWidget>

class QHBoxLayout;
class QPushButton;

// A whole-window page holding one centred alert card: a title, a text, an optional detail and
// buttons at the bottom. The screens shown when start-up cannot go on are built on it; they work
// without any theme, since the theme may be what failed.
class AlertScreen : public QWidget {
    Q_OBJECT
public:
    // detail, when not empty, is shown under the text in a smaller font and can be selected and
    // copied (it holds paths and error texts).
    AlertScreen(const QString &title, const QString &text, const QString &detail, QWidget *parent = nullptr);

signals:
    // Fires once, just after the first frame has been drawn.
    void firstFrameDrawn();

protected:
    void paintEvent(QPaintEvent *event) override;
    QPushButton *addButton(const QString &label, const QString &objectName);
    // Shows folder in the file browser, or its nearest existing parent when it is missing.
    static void showFolder(const QString &folder);

private:
    QWidget *_card;
    QHBoxLayout *_buttons;
    bool _firstFrameDrawn = false;
};
