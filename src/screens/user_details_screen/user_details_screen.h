#pragma once

#include "platform/widgets/page_scaffold.h"
#include "wrapper/img_check_response_wrapper.h"

class ButtonComponent;
class QLabel;
class QWidget;
class UserDetailsProvider;

// Shows the product found by the image check and starts its photo series.
class UserDetailsScreen : public PageScaffold {
    Q_OBJECT

public:
    explicit UserDetailsScreen(const ImgCheckResponseWrapper& product, QWidget* parent = nullptr);

    void initState() override;

    // One detail line: "label : value".
    QLabel* getTitle(const QString& value, const QString& label, QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _buttonSection(QWidget* parent);
    // Reads the stored login record and opens the capture screen for photo 1.
    void _startPhotoSeries();
    void _applyScreenSize();

    ImgCheckResponseWrapper m_product;
    UserDetailsProvider* m_userDetailsProvider = nullptr;
    QSize m_size;
    QWidget* m_buttonBox = nullptr;
    ButtonComponent* m_nextButton = nullptr;
};
