#pragma once

#include "platform/widgets/form_field.h"
#include "platform/widgets/keyboard_type.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class IconButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class TextEditingController;

// The optional settings of a TextFiledComponent, meant for designated initialisers:
// {.showPassword = true, .onTrailingIconPressed = ...}.
struct TextFieldOptions {
    int maxLine = 1;
    int minimumLines = 1;
    // Absent: an ordinary field. Present: a password field, hidden while true.
    std::optional<bool> showPassword = {};
    // Called with the negated showPassword when the eye icon is clicked.
    std::function<void(bool)> onTrailingIconPressed = {};
};

// The application's input field: a rounded blue outline with the field's name floating on it,
// the text kept in the owner's controller, an optional show/hide eye for passwords, and the
// validator's message under it after the enclosing form is validated. The field never changes
// its own password flag: the owner stores the value the eye reports and calls setShowPassword.
class TextFiledComponent : public QWidget, public FormField {
    Q_OBJECT
public:
    using Validator = std::function<std::optional<QString>(const QString&)>;

    TextFiledComponent(TextEditingController* controller, const QString& hintText,
                       KeyboardType keyboardType, Validator validator,
                       TextFieldOptions options = {}, QWidget* parent = nullptr);

    void setShowPassword(bool showPassword);
    std::optional<bool> showPassword() const { return m_showPassword; }

    // The label: the hint text followed by "*", or nothing for an empty hint.
    QString labelText() const { return m_label; }
    bool isLabelFloating() const;
    // The message shown under the field, empty while there is none.
    QString errorText() const { return m_errorText; }
    bool isObscured() const;
    bool isMultiline() const { return m_textEdit != nullptr; }
    // The editing widget (a QLineEdit, or a QPlainTextEdit for several lines); type into it.
    QWidget* editor() const;
    // The eye icon, or nullptr for an ordinary field.
    IconButton* trailingIcon() const { return m_eye; }
    // The outline's colour, the same in every state.
    QColor outlineColor() const;
    // The label's font while it rests inside the empty field.
    QFont restingLabelFont() const;

    bool validate() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Enter in a field of keyboard type Text (Enter in a Multiline field breaks the line).
    void submitted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The constructor's steps, each run once.
    QWidget* createTextEdit();
    QWidget* createLineEdit();
    void setUpEditor(QWidget* editorWidget);
    QHBoxLayout* createInputRow(QWidget* editorWidget);
    void setUpErrorLabel();
    void bindController();

    QString editorText() const;
    void setEditorText(const QString& text);
    void onEditorTextChanged();
    void onTrailingIconClicked();
    void updateEyeAndEcho();
    void updateEditorHeight();
    void setErrorText(const QString& text);
    void updateErrorLabel();
    QRect outlineRect() const;
    // Where the label sits on the outline's top edge; empty while it rests inside the field.
    QRectF floatingLabelRect() const;
    QFont floatingLabelFont() const;

    QPointer<TextEditingController> m_controller;
    QString m_label;
    KeyboardType m_keyboardType;
    Validator m_validator;
    int m_maxLine;
    int m_minimumLines;
    std::optional<bool> m_showPassword;
    std::function<void(bool)> m_onTrailingIconPressed;

    QLineEdit* m_lineEdit = nullptr;
    QPlainTextEdit* m_textEdit = nullptr;
    IconButton* m_eye = nullptr;
    QLabel* m_error;
    QString m_errorText;
    bool m_syncing = false;
};
