#pragma once

#include <QWidget>

// A second folder tree beside the workspace panel; closed (zero wide) until opened on a folder.
class BoardPanel : public QWidget {
    Q_OBJECT
public:
    explicit BoardPanel(QWidget *parent = nullptr);
};
