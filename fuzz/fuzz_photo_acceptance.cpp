// Any bytes as a captured photo's JPEG: the acceptance walk reads only within them and always
// ends (the sanitizers and libFuzzer's time-out report it otherwise).
#include "media/photo_acceptance.h"

#include <QByteArrayView>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PhotoAcceptance::refusalOf(QByteArrayView(data, qsizetype(size)));
    return 0;
}
