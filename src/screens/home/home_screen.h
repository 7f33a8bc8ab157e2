#pragma once

#include "platform/widgets/page_scaffold.h"
#include <QString>

// The signed-in operator's start page: fetches the next scanned product, or signs out.
class HomeScreen : public PageScaffold {
    Q_OBJECT

public:
    explicit HomeScreen(const QString& userId, QWidget* parent = nullptr);

    void initState() override;

private:
    QString m_userId;
};
