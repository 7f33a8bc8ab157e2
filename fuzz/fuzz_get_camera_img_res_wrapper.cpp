// Any bytes as the capture answer: parsed, read into GetCameraImgResWrapper, written back.
#include "json_record_fuzz.h"
#include "wrapper/camera/get_camera_img_res_wrapper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzzJsonRecord<GetCameraImgResWrapper, false>(data, size);
}
