// Any bytes as the support answer: parsed, read into SupportResponseWrapper, written back.
#include "json_record_fuzz.h"
#include "wrapper/support/support_response_wrapper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzzJsonRecord<SupportResponseWrapper, false>(data, size);
}
