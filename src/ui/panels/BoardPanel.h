#pragma once

#include <QWidget>

class AppConfigService;
class FileTreeView;
class QLabel;
class QVariantAnimation;

// A second folder tree beside the workspace panel: closed (zero wide) until a Ctrl+click on a
// folder row opens it on that folder; then it follows the folder rows the user clicks. Its width
// animates between 0 and 200 logical pixels over 300 ms. Registered in the service locator while
// it exists.
//
// Children by object name: "boardHeader", "boardName", "boardDivider", "boardBody", "boardTree".
class BoardPanel : public QWidget {
    Q_OBJECT
public:
    // config tells the tree whether ".config" folders are listed.
    explicit BoardPanel(AppConfigService &config, QWidget *parent = nullptr);
    ~BoardPanel() override;

    static constexpr int kOpenWidth = 200;
    static constexpr int kAnimationMs = 300;
    static constexpr int kHeaderHeight = 50;
    // Narrower than this the board shows nothing rather than a useless sliver.
    static constexpr int kNarrowestWidth = 120;

    bool isVisible() const { return _isVisible; }
    // The folder shown; empty when none.
    QString boardFolder() const { return _boardFolder; }

    void toggle();
    void loadBoardFolders(const QString &folder);
    // Closes the board and forgets its folder (emptied).
    void emptyBoardFolders();
    // Lists the shown folder again; nothing when none is shown.
    void reload();

    // The width animation's position, 0 (closed) to 1 (open), before the ease-in-out curve.
    double animationProgress() const { return _progress; }
    // The width the panel has at the current position: 0 to 200 along the curve.
    double animatedWidth() const;
    // The running animation (for tests that step through it).
    QVariantAnimation *widthAnimation() const { return _animation; }
    // The folder tree, made on first use.
    FileTreeView *tree();
    // The most the window can spare for the board: it narrows to fit, and an open board shows
    // nothing while the limit is under kNarrowestWidth. It stays open and comes back when the
    // window gives it room again.
    void setWidthLimit(int limit);

signals:
    // Fires after every change of isVisible or boardFolder.
    void boardChanged();
    // Fires when emptyBoardFolders has closed the board, before boardChanged: the open file
    // goes with it.
    void emptied();
    // Fires once, when the tree is made.
    void treeMade(FileTreeView *tree);

private:
    // Runs the width animation toward 1 (forward) or 0 from where it stands.
    void _animateTo(double target);
    void _setProgress(double progress);
    void _showFolder();
    void _applyTheme();

    AppConfigService &_config;
    bool _isVisible = false;
    QString _boardFolder;
    double _progress = 0;
    int _widthLimit = kOpenWidth;

    QVariantAnimation *_animation;
    QWidget *_header;
    QLabel *_name;
    QWidget *_divider;
    QWidget *_body;
    FileTreeView *_tree = nullptr;
};
