#pragma once

#include "storage/FileType.h"

#include <QWidget>
#include <optional>

// The widest column: shows the chosen file in the view for its effective type (the type chosen
// with "Open As:", else the one its extension gives), or an empty panel.
class ContentPanel : public QWidget {
    Q_OBJECT
public:
    explicit ContentPanel(QWidget *parent = nullptr);
    ~ContentPanel() override;

    // The file shown; empty when none.
    QString currentFile() const { return _currentFile; }
    std::optional<FileType> forcedFileType() const { return _forcedFileType; }
    FileType effectiveFileType() const;

    void loadContent(const QString &file);
    void loadContentAs(const QString &file, FileType type);
    void clearContent();

signals:
    // Fires after every change of the open file, including a clear with nothing open.
    void contentChanged();

private:
    QString _currentFile;
    std::optional<FileType> _forcedFileType;
};
