// Any bytes as the image-check answer: parsed, read into ImgCheckResponseWrapper, written back.
#include "json_record_fuzz.h"
#include "wrapper/img_check_response_wrapper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzzJsonRecord<ImgCheckResponseWrapper, true>(data, size);
}
