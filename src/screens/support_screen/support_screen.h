#pragma once

#include "platform/widgets/page_scaffold.h"

// A form that sends a problem report to the support service.
class SupportScreen : public PageScaffold {
    Q_OBJECT

public:
    explicit SupportScreen(QWidget* parent = nullptr);

    void initState() override;
};
