#pragma once

#include <QWidget>
#include <optional>

// The list of workspace buttons on the side rail: the application folder's workspaces, then the
// imported ones, then the add button. Registered in the service locator while it exists.
class SideRailButtonList : public QWidget {
    Q_OBJECT
public:
    explicit SideRailButtonList(QWidget *parent = nullptr);
    ~SideRailButtonList() override;

    // The list position of the marked workspace; none when no button is marked.
    std::optional<int> activeIndex() const { return _activeIndex; }
    void setActiveIndex(std::optional<int> index);
    // Builds the buttons anew from the workspace list and the configuration.
    void rebuild();

private:
    std::optional<int> _activeIndex;
};

// The narrow strip at the window's left edge: workspace buttons above, the settings button below.
class SideRail : public QWidget {
    Q_OBJECT
public:
    explicit SideRail(QWidget *parent = nullptr);
};
