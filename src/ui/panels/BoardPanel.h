#pragma once

#include <QWidget>

// A second folder tree beside the workspace panel: closed (zero wide) until a Ctrl+click on a
// folder row opens it on that folder; then it follows the folder rows the user clicks. Its width
// animates between 0 and 200 logical pixels over 300 ms.
class BoardPanel : public QWidget {
    Q_OBJECT
public:
    explicit BoardPanel(QWidget *parent = nullptr);
    ~BoardPanel() override;

    bool isVisible() const { return _isVisible; }
    // The folder shown; empty when none.
    QString boardFolder() const { return _boardFolder; }

    void toggle();
    void loadBoardFolders(const QString &folder);
    // Closes the board, forgets its folder and empties the content panel.
    void emptyBoardFolders();

signals:
    // Fires after every change of isVisible or boardFolder.
    void boardChanged();

private:
    bool _isVisible = false;
    QString _boardFolder;
};
