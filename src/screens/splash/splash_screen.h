#pragma once

#include "platform/widgets/page_scaffold.h"

// The first page: shows the logo while the HTTP clients are built, then opens the login.
class SplashScreen : public PageScaffold {
    Q_OBJECT

public:
    explicit SplashScreen(QWidget* parent = nullptr);

    void initState() override;
};
