// Arbitrary bytes as a client of the capture service sends them: the request reader fed in
// pieces of varying size, as the network delivers them, and every request it completes judged
// by the check that keeps web pages out. The reader must take all it is offered while it
// reads, give a known status when it refuses, and never hand on a request it could not read.
#include "http_request_reader.h"
#include "local_caller_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets the piece size, so heads and bodies are split everywhere.
    const qsizetype piece = 1 + data[0] % 64;
    QByteArrayView rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // Small limits, so the fuzzer reaches them.
    HttpRequestReader reader({512, 2048});
    while (!rest.isEmpty()) {
        QByteArrayView chunk = rest.first(std::min(piece, rest.size()));
        rest = rest.sliced(chunk.size());
        while (!chunk.isEmpty()) {
            const qsizetype taken = reader.feed(chunk);
            if (taken < 0 || taken > chunk.size())
                std::abort();
            chunk = chunk.sliced(taken);
            switch (reader.state()) {
            case HttpRequestReader::State::Reading:
                if (!chunk.isEmpty())
                    std::abort(); // it left bytes while still waiting for more
                break;
            case HttpRequestReader::State::Complete: {
                const HttpRequestHead& head = reader.head();
                if (head.method.isEmpty() || !head.target.startsWith('/') ||
                    head.minorVersion < 0 || head.minorVersion > 9)
                    std::abort();
                (void)head.keepAlive();
                (void)head.path();
                (void)LocalCallerCheck::refusal(head.headers, 5000);
                reader.next();
                break;
            }
            case HttpRequestReader::State::Failed:
                switch (reader.failureStatus()) {
                case 400:
                case 411:
                case 413:
                case 431:
                case 505:
                    return 0;
                default:
                    std::abort();
                }
            }
        }
    }
    return 0;
}
