// Any bytes as an answer on an upload's own connection: the reader must end within its limits,
// never crash, and read the same answer however the bytes are split into reads.
#include "platform/http/http_answer_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr qint64 kLimit = 4096;

// Everything the reader concluded, as text to compare.
std::string outcome(const QByteArray& answer, qsizetype pieceSize, bool headRequest)
{
    HttpAnswerReader reader(headRequest, kLimit);
    QByteArray body;
    for (qsizetype at = 0; at < answer.size(); at += pieceSize) {
        for (const QByteArray& piece : reader.read(answer.mid(at, pieceSize)))
            body += piece;
    }
    if (body.size() > kLimit) {
        std::fprintf(stderr, "body of %lld bytes past the limit\n", qint64(body.size()));
        std::abort();
    }
    const bool endedByClose = reader.closeInput();
    std::string text = std::to_string(int(reader.fault())) + ' ' + std::to_string(endedByClose) +
                       ' ' + reader.errorString().toStdString();
    if (reader.hasHead()) {
        text += ' ' + std::to_string(reader.status()) + ' ' + reader.reason().toStdString();
        if (reader.fields().size() > HttpAnswerReader::kMaxHeaderFields)
            std::abort();
        for (const HttpAnswerReader::Field& field : reader.fields())
            text += '\n' + field.name.toStdString() + ": " + field.value.toStdString();
    }
    return text + '\n' + body.toStdString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the reads' size and whether the request was a HEAD.
    const qsizetype pieceSize = (data[0] & 0x3f) + 1;
    const bool headRequest = data[0] & 0x40;
    const QByteArray answer(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const std::string whole = outcome(answer, answer.size() + 1, headRequest);
    const std::string split = outcome(answer, pieceSize, headRequest);
    if (whole != split) {
        std::fprintf(stderr, "reads disagree:\n  whole: %s\n  split: %s\n", whole.c_str(),
                     split.c_str());
        std::abort();
    }
    return 0;
}
