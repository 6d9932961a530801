#pragma once

#include "core/storage/FileType.h"
#include "ui/widgets/ModalDialog.h"

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the name of a file or folder being created or renamed. With the file-type choice
// on, a drop-down of the choosable kinds decides the extension the name gets; a name being
// renamed keeps its own extension (or its lack of one) unless another kind is picked. A name
// that would leave its folder is refused; Enter is refused whenever OK is disabled.
//
// Children by object name: "titleLabel", "nameField", "errorLabel", "fileTypeBox" (only with
// the file-type choice), "cancelButton", "okButton".
class FileSystemDialog : public ModalDialog {
    Q_OBJECT
public:
    // hint: shown in the empty field ("Name" when none). initialName: the field's first text.
    FileSystemDialog(QWidget *parent, const QString &title, const std::optional<QString> &hint = std::nullopt,
                     const std::optional<QString> &initialName = std::nullopt, bool fileTypeChoice = false);
    ~FileSystemDialog() override;

    // Builds the dialog over parent's window, opens it and yields its result.
    static QCoro::Task<std::optional<QString>> ask(QWidget *parent, const QString &title,
                                                   const std::optional<QString> &hint = std::nullopt,
                                                   const std::optional<QString> &initialName = std::nullopt,
                                                   bool fileTypeChoice = false);

    bool hasFileTypeChoice() const { return _fileTypeChoice; }
    FileType selectedType() const { return _selectedType; }
    // The text under the field; empty when there is none.
    QString errorText() const { return _errorText; }
    bool isValid() const { return _isValid; }

    static inline const QString kEmptyNameError = QStringLiteral("Name cannot be empty");
    static inline const QString kSpecialCharactersError =
        QStringLiteral("Name contains special characters which are not allowed");
    // "<name> cannot be used as a name", for "." and "..".
    static QString unusableNameError(const QString &name);

signals:
    // Fires once when the dialog closes: the name to use (extension handled with the
    // file-type choice), or none for Cancel, Escape or a click outside.
    void finishedWith(const std::optional<QString> &name);

protected:
    void emitNoResult() override;

private:
    void _validateInput(const QString &text);
    void _submit();
    void _setSelectedType(FileType type);

    bool _fileTypeChoice;
    FileType _selectedType = FileType::text;
    // The extension of the name given to start with (empty for none), kept until the user
    // picks a kind; none when there was no name or a kind was picked.
    std::optional<QString> _ownExtension;
    QString _errorText;
    bool _isValid = true;
    QLineEdit *_field = nullptr;
    QLabel *_errorLabel = nullptr;
    QComboBox *_typeBox = nullptr;
    QPushButton *_okButton = nullptr;
};
