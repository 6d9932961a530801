/*
 * Builds a modal form with a name field and a list of base themes, and turns it into one result.
 * Create and Enter in the name field both lead to _submit, which checks the input against the
 * theme list copied at construction and either leaves the form as it is or passes a request to
 * finish. Cancel goes through emitNoResult, which reports an empty optional.
 */
#include "CreateThemeDialog.h"

#include "ui/widgets/Notify.h"
#include "core/storage/FileManager.h"
#include "ui/widgets/InputDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("themeRole", QStringLiteral("secondaryText"));
    return label;
}
} // namespace

CreateThemeDialog::CreateThemeDialog(QWidget *parent, const QStringList &themes)
    : ModalDialog(parent), _themes(themes), _name(new QLineEdit(card())), _base(new QComboBox(card()))
{
    setObjectName(QStringLiteral("createThemeDialog"));
    addTitle(QStringLiteral("Create New Theme"));

    _name->setObjectName(QStringLiteral("nameField"));
    _name->setPlaceholderText(QStringLiteral("Enter theme name"));
    _name->setAccessibleName(QStringLiteral("Theme Name"));
    _name->setMinimumHeight(40);
    _name->setStyleSheet(outlinedFieldStyleSheet());

    _base->setObjectName(QStringLiteral("baseThemeBox"));
    _base->setAccessibleName(QStringLiteral("Base Theme"));
    _base->addItems(themes);
    // indexOf gives -1 when there is no "Dark"; max turns that into 0, the first theme. With an
    // empty list the box stays at index -1, which _submit checks for.
    _base->setCurrentIndex(std::max(0, int(themes.indexOf(QStringLiteral("Dark")))));

    auto *fields = new QVBoxLayout;
    fields->setSpacing(4);
    fields->addWidget(fieldLabel(QStringLiteral("Theme Name"), card()));
    fields->addWidget(_name);
    fields->addSpacing(8);
    fields->addWidget(fieldLabel(QStringLiteral("Base Theme"), card()));
    fields->addWidget(_base);
    contentLayout()->addLayout(fields);

    auto *cancel = makeTextButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    auto *create = makeTextButton(QStringLiteral("Create"), QStringLiteral("createButton"));
    addButtonRow({cancel, create});
    connect(cancel, &QPushButton::clicked, this, &CreateThemeDialog::emitNoResult);
    connect(create, &QPushButton::clicked, this, &CreateThemeDialog::_submit);
    connect(_name, &QLineEdit::returnPressed, this, &CreateThemeDialog::_submit);

    setPreferredCardWidth(360);
    setInitialFocus(_name);
}

// Called in this destructor because once the base destructor runs, virtual calls no longer reach
// this class's emitNoResult.
CreateThemeDialog::~CreateThemeDialog() { finishIfOpen(); }

QString CreateThemeDialog::refusalFor(const QString &name, const QStringList &themes)
{
    // The rule every folder name typed by the user meets: it must stay inside its folder.
    if (FileManager::escapesFolder(name))
        return InputDialog::unusableNameMessage(name);
    // Folders differ only by case on some systems: such a name would overwrite the other theme.
    for (const QString &theme : themes) {
        // With "Dark" in the list, "dark" is refused, and the message shows the existing spelling,
        // "Dark".
        if (theme.compare(name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("A theme named \"%1\" already exists").arg(theme);
    }
    return {};
}

void CreateThemeDialog::emitNoResult()
{
    finish([this] { emit finishedWith(std::nullopt); });
}

void CreateThemeDialog::_submit()
{
    // Trimming comes first, so "  Sea " is checked and reported as "Sea", and a name of spaces
    // alone counts as empty.
    const QString name = _name->text().trimmed();
    if (name.isEmpty() || _base->currentIndex() < 0)
        return;
    if (const QString refusal = refusalFor(name, _themes); !refusal.isEmpty()) {
        notifyUser(this, refusal, true);
        return;
    }
    const NewThemeRequest request{name, _base->currentText()};
    // The request is captured by value, so the callback doesn't depend on this function's locals.
    finish([this, request] { emit finishedWith(request); });
}
