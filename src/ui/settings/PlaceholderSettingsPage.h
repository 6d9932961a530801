#pragma once

#include <QStringList>
#include <QWidget>

// A settings page that holds only a heading (large title style) and, 16 px below it, its lines
// of plain text, 8 px apart, in a left-aligned column.
//
// Children by object name: "pageHeading", "pageLine" (one per line).
class PlaceholderSettingsPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderSettingsPage(const QString &heading, const QStringList &lines, QWidget *parent = nullptr);

    static constexpr int kHeadingSpace = 16;
    static constexpr int kLineSpace = 8;
};
