/*
 * Builds the sign-in form and runs the sign-in as a chain of three asynchronous steps: check the
 * name and password, store the returned record, build the HTTP clients with its token. Each later
 * step starts in the callback of the one before, and Home replaces this page after the last. One
 * running flag spans the chain; the endings handled here that stay on this page clear it, while
 * success leaves it set because the page goes away. initState() has to fetch both providers before
 * the first sign-in.
 */
#include "screens/login/login_screen.h"

#include "component/snack_bar_component.h"
#include "config/app_config.h"
#include "platform/async/future_binding.h"
#include "platform/log/developer_log.h"
#include "platform/navigation/navigation_stack.h"
#include "platform/state/provider_scope.h"
#include "platform/theme/material_icons.h"
#include "platform/theme/material_theme.h"
#include "platform/widgets/focus_ring.h"
#include "platform/widgets/icon_button.h"
#include "platform/widgets/text_editing_controller.h"
#include "providers/app_provider.h"
#include "providers/auth_provider.h"
#include "shared/component/button_component.h"
#include "shared/component/textfield_component.h"
#include "utils/logger_util.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr double kFormWidthFactor = 0.22;
constexpr int kHelpIconSize = 100;

} // namespace

LoginScreen::LoginScreen(AppConfig config, QWidget* parent)
    : PageScaffold(parent), m_config(std::move(config)),
      m_userNameController(new TextEditingController(this)),
      m_passwordController(new TextEditingController(this))
{
    setObjectName(QStringLiteral("loginScreen"));
    auto* body = new QWidget(this);

    // Not in a form: nothing on this screen validates, empty texts are sent as they are.
    m_userNameField = new TextFiledComponent(m_userNameController, QStringLiteral("Benutzername"),
                                             KeyboardType::Text, {}, {}, body);
    m_userNameField->setObjectName(QStringLiteral("userNameField"));

    // The icon reports back through _updateShowPassword(), which stores the value and hands it to
    // the field again; the options here carry just the starting value.
    m_passwordField = new TextFiledComponent(
        m_passwordController, QStringLiteral("Passwort"), KeyboardType::Text, {},
        {.showPassword = m_showPassword,
         .onTrailingIconPressed = [this](bool value) { _updateShowPassword(value); }},
        body);
    m_passwordField->setObjectName(QStringLiteral("passwordField"));

    m_loginButton = new ButtonComponent(
        QStringLiteral("Anmeldung"), [this] { _signIn(); }, {}, body);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));

    m_helpButton = new IconButton(MaterialIcons::help, kHelpIconSize, body);
    m_helpButton->setObjectName(QStringLiteral("helpButton"));
    m_helpButton->setColor(MaterialTheme::primary());
    m_helpButton->setAccessibleName(QStringLiteral("Support"));
    m_helpButton->setToolTip(QStringLiteral("Support"));
    m_helpButton->setFocusPolicy(Qt::StrongFocus);
    connect(m_helpButton, &IconButton::clicked, this, &LoginScreen::_openSupport);

    // A plain text that reacts to a tap; a flat button keeps it reachable by keyboard.
    m_versionLabel = new QPushButton(QStringLiteral("V. 2.0.0"), body);
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));
    m_versionLabel->setFlat(true);
    m_versionLabel->setCursor(Qt::PointingHandCursor);
    m_versionLabel->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; padding: 4px; }"));
    connect(m_versionLabel, &QPushButton::clicked, this, &LoginScreen::_fillTestAccount);
    // The outline is worked out from the label's rectangle when the function is called, so it
    // follows a change of size.
    FocusRing::attach(m_versionLabel, [label = m_versionLabel] {
        return FocusRing::Outline{QRectF(label->rect()), 4};
    });

    // Enter in either field goes straight to _signIn(), past the button, so the button's busy
    // state alone would not stop a second run.
    connect(m_userNameField, &TextFiledComponent::submitted, this, &LoginScreen::_signIn);
    connect(m_passwordField, &TextFiledComponent::submitted, this, &LoginScreen::_signIn);

    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    column->addSpacing(48);
    column->addWidget(m_userNameField, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(m_passwordField, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(m_loginButton, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(m_helpButton, 0, Qt::AlignHCenter);
    // Called between the help button and the stretch because the hint, if there is one, is
    // appended at the column's current end.
    _addConfigurationHint(column, body);
    column->addStretch(1);
    column->addWidget(m_versionLabel, 0, Qt::AlignHCenter);
    setBody(body);
}

// With settings missing or wrong every sign-in fails as if the password were wrong; say why.
// The first problem is named: an unreadable file explains the keys it would have set.
void LoginScreen::_addConfigurationHint(QVBoxLayout* column, QWidget* body)
{
    const QList<AppConfig::Problem> problems = m_config.problems();
    if (problems.isEmpty())
        return;
    auto* hint = new QLabel(problems.first().hint, body);
    hint->setObjectName(QStringLiteral("configHint"));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // palette() hands out a read-only reference, so the colour is changed in a copy and set back.
    QPalette palette = hint->palette();
    palette.setColor(QPalette::WindowText, MaterialTheme::error());
    hint->setPalette(palette);
    column->addSpacing(16);
    column->addWidget(hint);
}

void LoginScreen::initState()
{
    // Both pointers are null before this, and _signIn() uses them unchecked.
    authProvider = &ProviderScope::read<AuthProvider>(this);
    appProvider = &ProviderScope::read<AppProvider>(this);
}

void LoginScreen::showEvent(QShowEvent* event)
{
    PageScaffold::showEvent(event);
    _applyScreenSize();
    if (!m_focusPlaced) {
        m_focusPlaced = true;
        m_userNameField->setFocus();
    }
}

void LoginScreen::resizeEvent(QResizeEvent* event)
{
    PageScaffold::resizeEvent(event);
    _applyScreenSize();
}

void LoginScreen::_applyScreenSize()
{
    // One width for both fields and the button keeps their edges in line; a window 1280 wide gives
    // 281.6, rounded to 282.
    const int width = qRound(window()->width() * kFormWidthFactor);
    m_userNameField->setFixedWidth(width);
    m_passwordField->setFixedWidth(width);
    m_loginButton->setButtonWidth(width);
}

void LoginScreen::_updateShowPassword(bool showPassword)
{
    DeveloperLog::write(QStringLiteral("updatedShowPassword ") +
                        (showPassword ? QStringLiteral("true") : QStringLiteral("false")));
    m_showPassword = showPassword;
    m_passwordField->setShowPassword(m_showPassword);
}

void LoginScreen::_signIn()
{
    if (m_signInRunning)
        return;
    // Set before the request goes out, so that an Enter right after it already finds the flag.
    _setSignInRunning(true);

    // Sent exactly as typed: no trimming, empty texts included. A 403 answer abandons the
    // request and replaces this screen, so only the outcomes handled below end the sign-in.
    const QString password = m_passwordController->text();
    const QString userName = m_userNameController->text();
    // Both arguments are plain texts, so the compiler would not notice a swap: the password goes
    // first.
    FutureBinding::whenDone(
        authProvider->loginProvider(password, userName), this,
        [this](const AuthProvider::LoginResult& result) { _onLoginResult(result); },
        [this] { _stopSignIn(); });
}

void LoginScreen::_onLoginResult(const AuthProvider::LoginResult& result)
{
    // A missing result counts as refused, the same as one without success; a request that throws
    // goes to _stopSignIn() and shows no message.
    if (!result || !result->success) {
        _setSignInRunning(false);
        SnackbarComponent::showSnackbar(this, QStringLiteral("Ungültige Anmeldedaten"));
        return;
    }
    if (!result->data) {
        // Success without a record: nothing to store, nothing to say.
        _setSignInRunning(false);
        return;
    }
    // A copy, because `result` is a reference that need not outlive this call, while the token and
    // the id are still read in later callbacks.
    const LoginResponseWrapper record = *result->data;
    FutureBinding::whenDone(
        authProvider->saveLoginObjProvider(record), this,
        [this, record](bool stored) {
            // Not stored: the chain stops before the clients are built with the token, and the
            // button works again.
            if (!stored) {
                _setSignInRunning(false);
                return;
            }
            // The page change waits for this step, so Home cannot open before the clients are
            // built with the new token. The id travels as text: 42 becomes "42".
            FutureBinding::whenDone(
                appProvider->initDioClient(record.token), this,
                [this, userId = QString::number(record.userId)] {
                    // Replaces this screen: no later back control returns to the login.
                    NavigationStack::of(this)->pushReplacementNamed(QStringLiteral("Home"), userId);
                },
                [this] { _stopSignIn(); });
        },
        [this] { _stopSignIn(); });
}

void LoginScreen::_setSignInRunning(bool running)
{
    // The button shows the wait; a second press (or Enter in a field) meanwhile does nothing.
    m_signInRunning = running;
    m_loginButton->setBusy(running);
}

void LoginScreen::_stopSignIn()
{
    // Storing the record or building the clients failed: no message, the fields keep their text.
    _setSignInRunning(false);
    // Reads the exception being handled, so this has to be called from a failure callback, not
    // from ordinary code.
    LoggerUtil::printException(std::current_exception());
}

void LoginScreen::_openSupport()
{
    // Runs as a slot, and Qt does not support exceptions leaving one, so a failed page change ends
    // here in the log.
    try {
        // Pushed on top, so this page and the texts typed in it are still there on return.
        NavigationStack::of(this)->pushNamed(QStringLiteral("support"));
    } catch (...) {
        LoggerUtil::printException(std::current_exception());
    }
}

void LoginScreen::_fillTestAccount()
{
    // Without a configured account a tap does nothing.
    if (!m_config.hasTestAccount())
        return;
    // Overwrites what is in the fields and stops there; signing in takes a press of its own.
    m_userNameController->setText(m_config.testUserName);
    m_passwordController->setText(m_config.testPassword);
}
