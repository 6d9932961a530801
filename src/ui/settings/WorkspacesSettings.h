#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QWidget>
#include <optional>

class BusyIndicator;
class QCheckBox;
class QTableWidget;
class WorkspaceRegistry;

// A workspace's round picture in the settings' table: its own picture clipped to a circle, or
// its initials (case kept) in bold on the theme's button background.
class WorkspaceAvatar : public QWidget {
    Q_OBJECT
public:
    WorkspaceAvatar(const QString &folder, const QString &name, QWidget *parent = nullptr);

    static constexpr int kDiameter = 32;

    bool showsPicture() const { return !_picture.isNull(); }
    QString initials() const { return _initials; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage _picture;
    QString _initials;
};

// The "Workspaces" settings page: the "Show Config Files" check box, which stores the setting
// through the registry, and the table of every workspace (the application folder's, its
// ".config" included, then the imported ones) with its location, size and age. Sizes and ages
// are counted off the UI thread once, when the page is made; a spinner stands in meanwhile.
//
// Children by object name: "showConfigFilesCheckBox", "workspacesHeading", "busyIndicator",
// "workspacesTable"; in the table's rows "workspaceAvatar", "workspaceName", "moreButton".
class WorkspacesSettings : public QWidget {
    Q_OBJECT
public:
    explicit WorkspacesSettings(WorkspaceRegistry &workspaces, QWidget *parent = nullptr);

    static constexpr int kPadding = 24;
    static constexpr int kRowHeight = 52;
    enum Column { workspaceColumn, locationColumn, sizeColumn, lastModifiedColumn, moreColumn };

    // One table row; a size or time that could not be read is none.
    struct Row {
        QString folder;
        std::optional<qint64> size;
        std::optional<QDateTime> lastModified;
    };

    bool isLoading() const { return _isLoading; }
    bool showConfigFiles() const { return _showConfigFiles; }
    QList<Row> rows() const { return _rows; }
    QTableWidget *table() const { return _table; }

    // How long ago time was, seen at now: "Just now", "<m> minutes ago", "1 hour ago",
    // "<h> hours ago", "Yesterday", "<d> days ago", in whole units truncated toward zero. A
    // time in the future counts as just now; the epoch (a folder without files) as "Never changed".
    static QString formatLastModified(const QDateTime &time, const QDateTime &now);

    // Stores the setting and has the side rail show or hide the ".config" workspace. The
    // table keeps listing it.
    void updateShowConfigFiles(bool value);

signals:
    // Fires once the table holds every workspace with its size and age.
    void loaded();

private:
    void _loadShowConfigFiles();
    QCoro::Task<> _loadWorkspaces();
    void _fillTable();
    void _applyTableStyle();

    WorkspaceRegistry &_workspaces;
    QList<Row> _rows;
    bool _isLoading = true;
    bool _showConfigFiles = false;
    QCheckBox *_checkBox;
    BusyIndicator *_busy;
    QTableWidget *_table;
};
