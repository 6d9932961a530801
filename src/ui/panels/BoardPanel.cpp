/*
 * Drives a side column that shows a folder tree and slides open and shut. Toggling, loading and
 * emptying update the open flag and the folder, then move a single progress value between 0 and 1,
 * which _setProgress turns into the widget's fixed width under the limit set from outside. Header
 * and tree are filled in by _showFolder as soon as the folder changes, without waiting for the
 * slide, and boardChanged comes last, once flag and folder agree.
 */
#include "BoardPanel.h"

#include "ui/panels/FileTreeView.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/CustomColors.h"
#include "ui/theme/StyleSheets.h"
#include "core/util/ServiceLocator.h"

#include <QEasingCurve>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace {
// The standard ease-in-out: a cubic Bézier through (0.42, 0) and (0.58, 1).
QEasingCurve easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The segment starts at (0, 0) implicitly; the last point is its end. The curve is symmetric,
    // so progress 0.5 gives half the width, 100.
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}
} // namespace

BoardPanel::BoardPanel(AppConfigService &config, QWidget *parent)
    : QWidget(parent), _config(config), _animation(new QVariantAnimation(this)), _header(new QWidget(this)),
      _name(new QLabel(_header)), _divider(new QWidget(this)), _body(new QWidget(this))
{
    setObjectName(QStringLiteral("boardPanel"));
    setFixedWidth(0);

    _header->setObjectName(QStringLiteral("boardHeader"));
    _header->setFixedHeight(kHeaderHeight);
    _name->setObjectName(QStringLiteral("boardName"));
    _name->setAlignment(Qt::AlignCenter);
    auto *headerLayout = new QVBoxLayout(_header);
    headerLayout->setContentsMargins(8, 0, 8, 0);
    headerLayout->addWidget(_name);

    _divider->setObjectName(QStringLiteral("boardDivider"));
    _divider->setFixedHeight(1);

    _body->setObjectName(QStringLiteral("boardBody"));
    auto *bodyLayout = new QVBoxLayout(_body);
    bodyLayout->setContentsMargins(8, 8, 8, 8);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_header);
    column->addWidget(_divider);
    column->addWidget(_body, 1);

    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setEasingCurve(QEasingCurve::Linear); // the curve is applied to the width
    connect(_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { _setProgress(value.toDouble()); });

    _applyTheme();
    AppTheme::follow(this, [this] { _applyTheme(); });
    serviceLocator().registerInstance<BoardPanel>(this);
}

BoardPanel::~BoardPanel()
{
    serviceLocator().unregister<BoardPanel>(this);
}

FileTreeView *BoardPanel::tree()
{
    // Built when first needed: the board starts closed, and the first frame need not wait for it.
    if (!_tree) {
        _tree = new FileTreeView(_config, _body);
        _tree->setObjectName(QStringLiteral("boardTree"));
        // Stays hidden until _showFolder has given it a root, since tree() can also be called from
        // outside.
        _tree->hide();
        _body->layout()->addWidget(_tree);
        // Sent after _tree is set, so a slot that calls tree() gets this one instead of building
        // another.
        emit treeMade(_tree);
    }
    return _tree;
}

double BoardPanel::animatedWidth() const
{
    static const QEasingCurve curve = easeInOut();
    return kOpenWidth * curve.valueForProgress(_progress);
}

void BoardPanel::toggle()
{
    _isVisible = !_isVisible;
    _animateTo(_isVisible ? 1.0 : 0.0);
    emit boardChanged();
}

void BoardPanel::loadBoardFolders(const QString &folder)
{
    _isVisible = true;
    _animateTo(1.0);
    _boardFolder = folder;
    _showFolder();
    emit boardChanged();
}

void BoardPanel::emptyBoardFolders()
{
    _isVisible = false;
    _boardFolder.clear();
    _animateTo(0.0);
    // The folder is already cleared, so the name and tree vanish at once while the width is still
    // shrinking.
    _showFolder();
    emit emptied();
    emit boardChanged();
}

void BoardPanel::_animateTo(double target)
{
    // Like an animation controller run forward or backward: from where it stands, over the
    // part of the 300 ms that is left.
    _animation->stop();
    const double distance = std::abs(target - _progress);
    // Already at the target, as when a folder is loaded into an open board: the width is applied
    // without a run.
    if (distance <= 0) {
        _setProgress(target);
        return;
    }
    _animation->setStartValue(_progress);
    _animation->setEndValue(target);
    // Closing from progress 0.4 takes 120 ms. The minimum of 1 keeps a tiny distance from rounding
    // to a zero duration.
    _animation->setDuration(qMax(1, int(std::lround(kAnimationMs * distance))));
    _animation->start();
}

void BoardPanel::_setProgress(double progress)
{
    _progress = progress;
    const int width = int(std::lround(animatedWidth()));
    // Fully open, a limit of 150 gives 150, while a limit of 100 gives 0.
    const int shown = width <= _widthLimit ? width : (_widthLimit >= kNarrowestWidth ? _widthLimit : 0);
    setFixedWidth(shown);
    // A closed board takes no room; hidden, it is neither laid out nor drawn.
    setVisible(shown > 0);
}

void BoardPanel::setWidthLimit(int limit)
{
    _widthLimit = std::max(0, limit);
    // Same progress, new limit: the width adjusts at once, and the open flag is untouched.
    _setProgress(_progress);
}

void BoardPanel::_showFolder()
{
    _name->setText(_boardFolder.isEmpty() ? QString() : QFileInfo(_boardFolder).fileName());
    if (_boardFolder.isEmpty()) {
        // Tests the pointer rather than calling tree(), which would build a tree just to hide it.
        if (_tree)
            _tree->hide();
        return;
    }
    FileTreeView *folderTree = tree();
    if (folderTree->rootFolder() == _boardFolder)
        folderTree->reload();
    else
        folderTree->setRootFolder(_boardFolder);
    folderTree->show();
}

void BoardPanel::reload()
{
    // Without a folder, tree() is not called, so a reload never builds the tree early.
    if (!_boardFolder.isEmpty())
        tree()->reload();
}

void BoardPanel::_applyTheme()
{
    const CustomColors colours = customColors();
    QColor line = colours.containerColor;
    line.setAlphaF(0.5f);
    // The selectors must match the object names set in the constructor; naming one widget keeps
    // the fill off its children.
    _header->setStyleSheet(StyleSheets::fill(QStringLiteral("QWidget#boardHeader"), colours.containerColor));
    _divider->setStyleSheet(StyleSheets::fill(QStringLiteral("QWidget#boardDivider"), line));
    _body->setStyleSheet(StyleSheets::fill(QStringLiteral("QWidget#boardBody"), colours.containerColor));
    for (QWidget *styled : {_header, _divider, _body})
        styled->setAttribute(Qt::WA_StyledBackground, true);
    update();
}
