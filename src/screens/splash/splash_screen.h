#pragma once

#include "platform/widgets/page_scaffold.h"

#include <chrono>

class AppProvider;

// The first page: shows the logo while the HTTP clients are built, then opens the login.
class SplashScreen : public PageScaffold {
    Q_OBJECT

public:
    // Counted from the moment both clients exist, so the login never sends before them.
    static constexpr std::chrono::milliseconds loginDelay{2000};

    explicit SplashScreen(std::chrono::milliseconds delay = loginDelay, QWidget* parent = nullptr);

    void initState() override;

private:
    void _checkLoginStatus();
    void _openLogin();

    AppProvider* appProvider = nullptr;
    std::chrono::milliseconds m_delay;
};
