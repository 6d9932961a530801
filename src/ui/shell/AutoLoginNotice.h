#pragma once

#include <QString>
#include <QWidget>

// Covers the whole window with translucent black, blocking the panels beneath, and shows why the
// automatic login failed. "Continue" closes it.
class AutoLoginNotice : public QWidget {
    Q_OBJECT
public:
    AutoLoginNotice(const QString &message, QWidget *parent);

signals:
    // Fires when the user pressed "Continue"; the notice then deletes itself.
    void dismissed();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
