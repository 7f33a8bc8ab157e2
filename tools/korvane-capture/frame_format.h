#pragma once

#include <QString>

#include <optional>

// The sensor layouts the service turns into JPEGs, named as GenICam's PixelFormat names them.
enum class FrameFormat { Mono8, Mono16, BayerRG8, BayerGR8, BayerGB8, BayerBG8, RGB8, BGR8 };

namespace FrameFormats {

// "Mono8" and so on; nullopt for a name the service cannot convert.
std::optional<FrameFormat> fromName(const QString& name);
QString name(FrameFormat format);
int bytesPerPixel(FrameFormat format);
bool isBayer(FrameFormat format);
// Every name fromName accepts, for messages.
QString allNames();

} // namespace FrameFormats
