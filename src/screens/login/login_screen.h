#pragma once

#include "config/app_config.h"
#include "platform/widgets/page_scaffold.h"
#include "providers/auth_provider.h"

class AppProvider;
class ButtonComponent;
class IconButton;
class QPushButton;
class QVBoxLayout;
class TextEditingController;
class TextFiledComponent;

// Where the operator signs in; also opens the support form.
class LoginScreen : public PageScaffold {
    Q_OBJECT

public:
    // `config` offers its test account, when it names one, in the empty form.
    explicit LoginScreen(AppConfig config, QWidget* parent = nullptr);

    void initState() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AppConfig m_config;
    void _updateShowPassword(bool showPassword);
    void _signIn();
    void _onLoginResult(const AuthProvider::LoginResult& result);
    void _stopSignIn();
    void _setSignInRunning(bool running);
    void _openSupport();
    void _fillTestAccount();
    void _applyScreenSize();
    void _addConfigurationHint(QVBoxLayout* column, QWidget* body);

    AuthProvider* authProvider = nullptr;
    AppProvider* appProvider = nullptr;
    TextEditingController* m_userNameController;
    TextEditingController* m_passwordController;
    // True while the password is hidden.
    bool m_showPassword = true;
    // Set while a sign-in runs, so a second tap (or Enter) cannot start another one.
    bool m_signInRunning = false;
    bool m_focusPlaced = false;

    TextFiledComponent* m_userNameField;
    TextFiledComponent* m_passwordField;
    ButtonComponent* m_loginButton;
    IconButton* m_helpButton;
    QPushButton* m_versionLabel;
};
