// Any bytes as the capture answer: the streaming reader must agree with parsing the answer and
// reading it with GetCameraImgResWrapper::fromJson, in its result and in its error.
#include "platform/errors/format_exception.h"
#include "platform/errors/type_error.h"
#include "platform/http/response_decoding.h"
#include "wrapper/camera/capture_answer_reader.h"
#include "wrapper/json_fields.h"

#include <boost/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// "ok", or the failure's kind and text; the record as JSON when it was read.
std::string outcome(const std::function<GetCameraImgResWrapper()>& read)
{
    try {
        return "ok " + boost::json::serialize(read().toJson());
    } catch (const FormatException& error) {
        return std::string("format ") + error.what();
    } catch (const TypeError& error) {
        return std::string("type ") + error.what();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::string streamed = outcome([&] { return CaptureAnswerReader::read(bytes); });
    const std::string parsed = outcome([&] {
        const boost::json::value value =
            parseJsonText(std::string_view(bytes.constData(), size_t(bytes.size())));
        return GetCameraImgResWrapper::fromJson(JsonFields::asObject(value, "capture answer"));
    });
    if (streamed != parsed) {
        std::fprintf(stderr, "readers disagree:\n  streamed: %s\n  parsed:   %s\n",
                     streamed.c_str(), parsed.c_str());
        std::abort();
    }
    // Held only by the reader, the answer is rewritten in place; the record must not change.
    const std::string inPlace = outcome(
        [&] { return CaptureAnswerReader::read(QByteArray(bytes.constData(), bytes.size())); });
    if (inPlace != streamed) {
        std::fprintf(stderr, "in place differs:\n  in place: %s\n  copied:   %s\n", inPlace.c_str(),
                     streamed.c_str());
        std::abort();
    }
    return 0;
}
