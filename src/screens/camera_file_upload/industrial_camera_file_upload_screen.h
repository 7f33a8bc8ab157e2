#pragma once

#include "platform/widgets/page_scaffold.h"
#include "screens/camera_file_upload/single_file_upload_args.h"

// Takes, reviews and uploads one photo of a product's series.
class IndustrialCameraFileUploadScreen : public PageScaffold {
    Q_OBJECT

public:
    explicit IndustrialCameraFileUploadScreen(const SingleFileUploadArgs& args,
                                              QWidget* parent = nullptr);

    void initState() override;

private:
    SingleFileUploadArgs m_args;
};
