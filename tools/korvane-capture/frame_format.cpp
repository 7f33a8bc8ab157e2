/*
 * Maps pixel formats to and from their names by one table and tells their size and kind. Lookup,
 * naming and the list for messages all walk that table, so a format needs a row there to be
 * accepted from the settings.
 */
#include "frame_format.h"

#include <QStringList>

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<FrameFormat, const char*>, 8> kNames{{
    {FrameFormat::Mono8, "Mono8"},
    {FrameFormat::Mono16, "Mono16"},
    {FrameFormat::BayerRG8, "BayerRG8"},
    {FrameFormat::BayerGR8, "BayerGR8"},
    {FrameFormat::BayerGB8, "BayerGB8"},
    {FrameFormat::BayerBG8, "BayerBG8"},
    {FrameFormat::RGB8, "RGB8"},
    {FrameFormat::BGR8, "BGR8"},
}};

} // namespace

std::optional<FrameFormat> FrameFormats::fromName(const QString& name)
{
    for (const auto& [format, text] : kNames) {
        if (name == QLatin1String(text))
            return format;
    }
    return std::nullopt;
}

QString FrameFormats::name(FrameFormat format)
{
    for (const auto& [known, text] : kNames) {
        if (known == format)
            return QString::fromLatin1(text);
    }
    // Reached only by a value without a row in the table.
    return QString();
}

int FrameFormats::bytesPerPixel(FrameFormat format)
{
    switch (format) {
    case FrameFormat::Mono16:
        return 2;
    case FrameFormat::RGB8:
    case FrameFormat::BGR8:
        return 3;
    // Mono8 and the Bayer formats, whose mosaic holds one colour sample per pixel. A new wider
    // format has to be listed above, or it would count as one byte.
    default:
        return 1;
    }
}

bool FrameFormats::isBayer(FrameFormat format)
{
    return format == FrameFormat::BayerRG8 || format == FrameFormat::BayerGR8 ||
           format == FrameFormat::BayerGB8 || format == FrameFormat::BayerBG8;
}

QString FrameFormats::allNames()
{
    QStringList names;
    for (const auto& entry : kNames)
        names << QString::fromLatin1(entry.second);
    return names.join(QStringLiteral(", "));
}
