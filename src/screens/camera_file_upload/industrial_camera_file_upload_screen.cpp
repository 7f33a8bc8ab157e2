#include "screens/camera_file_upload/industrial_camera_file_upload_screen.h"

IndustrialCameraFileUploadScreen::IndustrialCameraFileUploadScreen(const SingleFileUploadArgs& args,
                                                                   QWidget* parent)
    : PageScaffold(parent), m_args(args)
{
}

void IndustrialCameraFileUploadScreen::initState() {}
