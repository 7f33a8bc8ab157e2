/*
 * Collects a problem report and sends it. A press validates both fields, locks the button, covers
 * the page with a loading dialog and starts the request. The answer or the failure first takes the
 * dialog away and frees the button. Success with a message then shows it and returns to the page
 * below; other outcomes keep the form open for another try.
 */
#include "screens/support_screen/support_screen.h"

#include "component/snack_bar_component.h"
#include "constants/component_sizes.h"
#include "constants/input_validation.h"
#include "platform/async/future_binding.h"
#include "platform/navigation/navigation_stack.h"
#include "platform/state/provider_scope.h"
#include "platform/widgets/form_scope.h"
#include "platform/widgets/text_editing_controller.h"
#include "providers/support_provider.h"
#include "shared/component/button_component.h"
#include "shared/component/textfield_component.h"
#include "utils/loading_utils.h"
#include "utils/logger_util.h"

#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace {

constexpr double kSubmitWidthFactor = 0.22;
// Serves as both the lower and the upper bound of the description's lines.
constexpr int kDescriptionLines = 8;

} // namespace

SupportScreen::SupportScreen(QWidget* parent)
    : PageScaffold(parent), m_titleController(new TextEditingController(this)),
      m_descriptionController(new TextEditingController(this))
{
    setObjectName(QStringLiteral("supportScreen"));
    setTitle(QStringLiteral("Support"));

    auto* body = new QWidget(this);
    // Validated only on "Submit"; messages then stay until the next submission.
    _formKey = new FormScope(body);
    _formKey->setObjectName(QStringLiteral("supportForm"));

    m_titleField = new TextFiledComponent(
        m_titleController, QStringLiteral("Titel des Problems"), KeyboardType::Text,
        [this](const QString&) {
            // The validator ignores the text it is passed and reads the controller, the same
            // source _submit() sends from, so what was checked is what goes out.
            return InputValidation::validateEmptyFiled(m_titleController->text(),
                                                       QStringLiteral("Titel"));
        },
        {}, _formKey);
    m_titleField->setObjectName(QStringLiteral("titleField"));

    m_descriptionField = new TextFiledComponent(
        m_descriptionController, QStringLiteral("Beschreibung"), KeyboardType::Multiline,
        [this](const QString&) {
            return InputValidation::validateEmptyFiled(m_descriptionController->text(),
                                                       QStringLiteral("Beschreibung"));
        },
        {.maxLine = kDescriptionLines, .minimumLines = kDescriptionLines}, _formKey);
    m_descriptionField->setObjectName(QStringLiteral("descriptionField"));

    auto* form = new QVBoxLayout(_formKey);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->addWidget(m_titleField);
    form->addSpacing(16);
    form->addWidget(m_descriptionField);

    // Always has its action, so it is always blue.
    m_submitButton = new ButtonComponent(
        QStringLiteral("Submit"), [this] { _submit(); }, {}, body);
    m_submitButton->setObjectName(QStringLiteral("submitButton"));

    auto* column = new QVBoxLayout(body);
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(_formKey, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(m_submitButton, 0, Qt::AlignHCenter);
    column->addStretch(1);
    setBody(body);
}

void SupportScreen::initState()
{
    // _submit() uses this pointer unchecked, so it has to be set before the first press.
    _supportProvider = &ProviderScope::read<SupportProvider>(this);
}

void SupportScreen::showEvent(QShowEvent* event)
{
    PageScaffold::showEvent(event);
    _applyScreenSize();
    if (!m_focusPlaced) {
        // The login's fields below are disabled now; typing goes straight into the form.
        m_focusPlaced = true;
        m_titleField->setFocus();
    }
}

void SupportScreen::resizeEvent(QResizeEvent* event)
{
    PageScaffold::resizeEvent(event);
    _applyScreenSize();
}

void SupportScreen::_applyScreenSize()
{
    // The form's width is worked out from the whole window size, the button's from the width
    // alone: 1280 gives 281.6, so 282.
    const QSize screen = window()->size();
    _formKey->setFixedWidth(qRound(ComponentSize::fieldSize(screen)));
    m_submitButton->setButtonWidth(qRound(screen.width() * kSubmitWidthFactor));
}

void SupportScreen::_submit()
{
    // One report per press: Enter on the focused button while the dialog opens must not send
    // it twice.
    if (m_submitButton->isBusy() || !_formKey->validate())
        return;

    // A form that fails validation never gets here, so the button stays free. The busy test stands
    // before validate(), so a press during a request does not validate again.
    m_submitButton->setBusy(true);
    LoadingUtils::showLoadingDialog(this);
    // Closed exactly once, whatever the outcome: a second close would pop this screen.
    auto closeDialog = [this, open = std::make_shared<bool>(true)] {
        // The two callbacks below hold their own copies of this lambda; the flag sits behind a
        // shared pointer so that both see the same one. exchange() returns true to the first
        // caller and leaves false for the next.
        if (std::exchange(*open, false))
            LoadingUtils::hideLoadingDialog(this);
        m_submitButton->setBusy(false);
    };
    // Sent as typed, blanks included; the description goes first. An answer that is not JSON
    // fails the request.
    FutureBinding::whenDone(
        _supportProvider->supportProvider(m_descriptionController->text(),
                                          m_titleController->text()),
        this,
        [this, closeDialog](const SupportResponseWrapper& answer) {
            // Has to come before the pop below: with the dialog still on top, pop() would take the
            // dialog instead of this page.
            closeDialog();
            // A missing success flag counts as false. Without success, or with success but no
            // message, nothing is shown and the texts stay in the form.
            if (answer.success.value_or(false) && answer.message) {
                SnackbarComponent::showSnackbar(this, *answer.message);
                NavigationStack::of(this)->pop();
            }
        },
        [closeDialog] {
            closeDialog();
            // A failed request is logged, with no message on the page.
            LoggerUtil::printException(std::current_exception());
        });
}
