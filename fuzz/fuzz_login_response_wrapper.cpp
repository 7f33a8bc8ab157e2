// Any bytes as the login answer: parsed, read into LoginResponseWrapper, written back.
#include "json_record_fuzz.h"
#include "wrapper/auth/login_response_wrapper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzzJsonRecord<LoginResponseWrapper, true>(data, size);
}
