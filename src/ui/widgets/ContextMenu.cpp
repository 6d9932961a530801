#include "ContextMenu.h"

#include "ui/platform/RoundedWindow.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/CustomColors.h"
#include "ui/theme/StyleSheets.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace {
using StyleSheets::css;
constexpr int kMenuRadius = 8;

QString menuStyleSheet()
{
    // The application palette's window text is the theme's on-surface colour.
    QColor line = QApplication::palette().color(QPalette::WindowText);
    line.setAlpha(40);
    const CustomColors colours = customColors();
    const QColor hover = AppTheme::rowMark(AppTheme::Mark::hover, colours.containerColor);
    return QStringLiteral("QMenu { background-color: %1; border: 1px solid %2; border-radius: %4px; padding: 0px; }\n"
                          "QMenu::item { height: 24px; padding: 0px 16px; margin: 0px; background: transparent;"
                          " border: none; }\n"
                          "QMenu::item:selected { background-color: %3; border-radius: 0px; }\n"
                          "QMenu::separator { height: 1px; margin: 0px; background-color: %2; }\n")
        .arg(css(colours.containerColor), css(line), css(hover))
        .arg(kMenuRadius);
}
} // namespace

void ContextMenu::show(QWidget *asking, const QPoint &globalPosition, const QList<ContextMenuItem> &items)
{
    // The menu is a child of the asking view so that it follows the view's lifetime, and deletes
    // itself once closed.
    auto *menu = new QMenu(asking);
    menu->setObjectName(QStringLiteral("contextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    RoundedWindow::prepare(menu, kMenuRadius);
    menu->setWindowFlag(Qt::FramelessWindowHint);
    menu->setWindowFlag(Qt::NoDropShadowWindowHint);
    menu->setStyleSheet(menuStyleSheet());
    for (const ContextMenuItem &item : items) {
        if (item.isDivider()) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(item.label);
        const std::function<void()> run = item.action;
        // An entry that can do nothing here says so by being greyed out.
        action->setEnabled(bool(run));
        // Run after the menu has closed and the event that chose the entry is over, so that an
        // action may open a dialog or rebuild the view that asked for the menu.
        QObject::connect(action, &QAction::triggered, qApp, [run] {
            if (run)
                QTimer::singleShot(0, qApp, run);
        });
    }
    menu->popup(globalPosition);
}
