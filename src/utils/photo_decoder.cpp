#include "utils/photo_decoder.h"

#include "platform/errors/format_exception.h"
#include "utils/base64_codec.h"

#include <QBuffer>
#include <QImageIOHandler>
#include <QImageReader>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace {

// Picks the reader by the file's signature, so no other image plugin ever parses camera data.
QByteArray formatOf(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QByteArrayLiteral("jpeg");
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return QByteArrayLiteral("png");
    return {};
}

} // namespace

QFuture<DecodedPhoto> PhotoDecoder::decode(QByteArray base64Text, QSize targetSize,
                                           QThreadPool* pool)
{
    // Through a promise, so the future fails with the FormatException itself rather than
    // a QUnhandledException wrapping it.
    return QtConcurrent::run(
        pool ? pool : QThreadPool::globalInstance(),
        [](QPromise<DecodedPhoto>& promise, const QByteArray& text, QSize target) {
            try {
                promise.addResult(decodeSync(text, target));
            } catch (...) {
                promise.setException(std::current_exception());
            }
        },
        std::move(base64Text), targetSize);
}

DecodedPhoto PhotoDecoder::decodeSync(const QByteArray& base64Text, QSize targetSize)
{
    // The JPEG bytes live only for this call; the caller keeps the text and the image.
    QByteArray bytes;
    if (!Base64Codec::decodeStrictInto(base64Text, bytes))
        throw FormatException("Invalid base64 text");
    const QByteArray format = formatOf(bytes);
    if (format.isEmpty())
        throw FormatException("Unreadable image: neither JPEG nor PNG");

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(true);

    // The scaled size applies to the stored pixels, before the EXIF rotation, so a photo
    // stored sideways is fitted against the target turned the same way.
    const QSize storedSize = reader.size();
    if (storedSize.isValid()) {
        const bool sideways = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize fitted =
            fittedSize(storedSize, sideways ? targetSize.transposed() : targetSize);
        if (fitted != storedSize)
            reader.setScaledSize(fitted);
    }

    DecodedPhoto photo{reader.read(), base64Text};
    if (photo.image.isNull())
        throw FormatException("Unreadable image: " + reader.errorString().toStdString());
    return photo;
}

QSize PhotoDecoder::fittedSize(QSize imageSize, QSize targetSize)
{
    if (targetSize.isEmpty() || imageSize.isEmpty())
        return imageSize;
    if (imageSize.width() <= targetSize.width() && imageSize.height() <= targetSize.height())
        return imageSize;
    // A very long, thin photo must not round down to zero pixels.
    return imageSize.scaled(targetSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}
