#pragma once

#include "platform/widgets/page_scaffold.h"
#include "wrapper/img_check_response_wrapper.h"

// Shows the product found by the image check and starts its photo series.
class UserDetailsScreen : public PageScaffold {
    Q_OBJECT

public:
    explicit UserDetailsScreen(const ImgCheckResponseWrapper& product, QWidget* parent = nullptr);

    void initState() override;

private:
    ImgCheckResponseWrapper m_product;
};
