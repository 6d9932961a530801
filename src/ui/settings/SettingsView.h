#pragma once

#include "ui/widgets/ModalDialog.h"

#include <QSize>
#include <QStringList>

class QBoxLayout;
class QFrame;
class QListWidget;
class QScrollArea;
class QStackedWidget;
class SettingsResizeGrip;
class SettingsSectionBar;
class WorkspaceRegistry;

// The settings: a resizable modal dialog over the window, over a transparent barrier, that
// lists fourteen sections and shows the chosen one's page. At 600 px of width or more the
// titles form a 200 px list on the left; below that, a 60 px bar of titles on top. It opens at
// 70 % of the window's size and starts at "General"; the grip in its bottom-right corner
// resizes it between 400 x 300 px and the window's size. Escape or a click outside closes it.
// A page with unsaved changes (SettingsPageGuard) is asked first, before another section shows
// and before the dialog closes.
//
// Pages are made when their section is first chosen and kept until the dialog closes; the
// "Appearance" and "Sync" pages come from the factories registered in SettingsPages.h, with
// placeholders standing in while none is registered.
//
// Children by object name: "settingsSectionList", "settingsSectionBar", "settingsPages",
// "resizeGrip"; each page sits in a scroll area named "settingsPage".
class SettingsView : public ModalDialog {
    Q_OBJECT
public:
    SettingsView(WorkspaceRegistry &workspaces, QWidget *parent);
    ~SettingsView() override;

    static constexpr int kWideLayoutWidth = 600;
    static constexpr int kListWidth = 200;
    static constexpr int kListRowHeight = 40;
    static constexpr int kPageSpace = 16;
    static constexpr int kMinWidth = 400;
    static constexpr int kMinHeight = 300;
    static constexpr int kCornerRadius = 8;
    static constexpr double kInitialShare = 0.7;

    // The section titles in order; the "─────────" entries are separators with empty pages.
    static const QStringList &sectionTitles();

    int selectedIndex() const { return _selectedIndex; }
    // Shows the section's page at once.
    void selectSection(int index);
    // What the user's choice of a section does: first asks a page with unsaved changes whether
    // it may be left (SettingsPageGuard).
    void chooseSection(int index);
    // Whether the settings may go with the window: asks a page with unsaved changes.
    QCoro::Task<bool> mayClose() { return _currentPageMayLeave(); }
    // The chosen section's page as made, inside its scroll area.
    QWidget *currentPage() const;

    QSize dialogSize() const { return _dialogSize; }
    // Resizes the dialog, the width kept between 400 and the window's width and the height
    // between 300 and the window's height. The window's size wins when it is the smaller.
    void resizeDialog(const QSize &size);
    bool isWideLayout() const { return _dialogSize.width() >= kWideLayoutWidth; }

signals:
    // Fires once when the dialog closes.
    void closed();

protected:
    void emitNoResult() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *_makePage(int index);
    // Asks the current page, when it guards unsaved changes, whether it may be left.
    QCoro::Task<bool> _currentPageMayLeave();
    QCoro::Task<> _chooseSection(int index);
    QCoro::Task<> _closeWhenLeft();
    void _applyLayout();
    void _applyStyle();
    QSize _windowSize() const;

    WorkspaceRegistry &_workspaces;
    int _selectedIndex = 0;
    // A page is being asked whether it may be left; other choices wait for the answer.
    bool _asking = false;
    bool _destroying = false;
    QSize _dialogSize;
    QBoxLayout *_frame;
    QListWidget *_list;
    QFrame *_listDivider;
    SettingsSectionBar *_bar;
    QFrame *_barDivider;
    QStackedWidget *_pages;
    QList<QScrollArea *> _pageAreas;
    SettingsResizeGrip *_grip;
};
