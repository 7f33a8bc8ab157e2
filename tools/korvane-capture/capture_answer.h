#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>

// The JSON bodies of POST /CaptureImage, in the shape the application reads.
namespace CaptureAnswer {

// {"success":true,"path":"<base64 of jpeg>"}: the base64 text is written straight into the
// body, so a 24-megapixel photo is not copied or escaped once more.
QByteArray success(std::span<const std::uint8_t> jpeg);
// {"success":false,"message":"..."}
QByteArray failure(const QString& message);

} // namespace CaptureAnswer
