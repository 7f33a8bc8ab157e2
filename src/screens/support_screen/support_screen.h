/*
 * Declares a form page whose two text controllers sit beside the two fields and the submit button,
 * with the provider and focus flag as its other state.
 */
#pragma once

#include "platform/widgets/page_scaffold.h"

class ButtonComponent;
class FormScope;
class SupportProvider;
class TextEditingController;
class TextFiledComponent;

// A form that sends a problem report to the support service.
class SupportScreen : public PageScaffold {
    Q_OBJECT

public:
    explicit SupportScreen(QWidget* parent = nullptr);

    void initState() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _submit();
    void _applyScreenSize();

    // This pointer and the controllers, fields and button below have no initialiser, so the
    // constructor has to set them before anything reads them.
    FormScope* _formKey;
    SupportProvider* _supportProvider = nullptr;
    TextEditingController* m_titleController;
    TextEditingController* m_descriptionController;

    TextFiledComponent* m_titleField;
    TextFiledComponent* m_descriptionField;
    ButtonComponent* m_submitButton;
    bool m_focusPlaced = false;
};
