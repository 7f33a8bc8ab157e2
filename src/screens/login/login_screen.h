#pragma once

#include "platform/widgets/page_scaffold.h"

// Where the operator signs in; also opens the support form.
class LoginScreen : public PageScaffold {
    Q_OBJECT

public:
    explicit LoginScreen(QWidget* parent = nullptr);

    void initState() override;
};
