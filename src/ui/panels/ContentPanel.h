#pragma once

#include <QWidget>

// The panel that shows the chosen file in the view for its kind; takes all remaining width.
class ContentPanel : public QWidget {
    Q_OBJECT
public:
    explicit ContentPanel(QWidget *parent = nullptr);
};
