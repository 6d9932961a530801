#pragma once

#include <QWidget>

// The narrow strip at the window's left edge that holds the workspace buttons.
class SideRail : public QWidget {
    Q_OBJECT
public:
    explicit SideRail(QWidget *parent = nullptr);
};
