#include "media/photo_decoder.h"

#include "media/base64_codec.h"
#include "media/jpeg_picture_copy.h"
#include "media/photo_acceptance.h"
#include "platform/errors/format_exception.h"
#include "platform/log/thread_warning_capture.h"

#include <QBuffer>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace {

// Where Qt's JPEG reader reports what libjpeg only warns about: a truncated file or damaged
// compressed data still decodes, the missing part grey, with no error from the reader.
constexpr char kJpegCodecCategory[] = "qt.gui.imageio.jpeg";

// libjpeg's warnings about header fields it then reads the usual way (or ignores); cameras and
// encoders write such fields, and the pixels come out whole. Every other warning means truncated
// or damaged compressed data.
constexpr const char* kHarmlessWarnings[] = {
    "Warning: unknown JFIF revision number",
    "Invalid SOS parameters for sequential JPEG",
    "Unknown Adobe color transform code",
};

bool isHarmless(const QString& warning)
{
    for (const char* harmless : kHarmlessWarnings) {
        if (warning.startsWith(QLatin1String(harmless)))
            return true;
    }
    return false;
}

[[noreturn]] void refuse(const QString& reason)
{
    throw FormatException("Refused photo: " + reason.toStdString());
}

// `jpeg` decoded to fit `targetSize` (see PhotoDecoder::decode), with the first warning the JPEG
// codec gave, if any; throws FormatException when there is no image at all.
QImage readJpeg(QByteArray& jpeg, QSize targetSize, QString* firstWarning)
{
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::ReadOnly);
    // Only the JPEG reader, whatever the bytes look like to other plugins.
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoTransform(true);
    // Scoped to this thread and this decode: other decodes and threads log as usual.
    ThreadWarningCapture capture(kJpegCodecCategory);
    // The scaled size applies to the stored pixels, before the EXIF rotation, so a photo stored
    // sideways is fitted against the target turned the same way.
    const QSize storedSize = reader.size();
    if (storedSize.isValid()) {
        const bool sideways = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize fitted =
            PhotoDecoder::fittedSize(storedSize, sideways ? targetSize.transposed() : targetSize);
        if (fitted != storedSize)
            reader.setScaledSize(fitted);
    }
    QImage image = reader.read();
    if (image.isNull())
        throw FormatException("Unreadable image: " + reader.errorString().toStdString());
    if (!capture.warnings().isEmpty())
        *firstWarning = capture.warnings().first();
    return image;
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
    QByteArray bytes;
    if (!Base64Codec::decodeStrictInto(base64Text, bytes))
        throw FormatException("Invalid base64 text");
    if (const QString refusal = PhotoAcceptance::refusalOf(bytes); !refusal.isEmpty())
        refuse(refusal);

    DecodedPhoto photo{{}, bytes};
    QString warning;
    photo.image = readJpeg(photo.jpeg, targetSize, &warning);
    if (warning.isEmpty())
        return photo;
    if (!isHarmless(warning))
        refuse(QStringLiteral("damaged JPEG data (%1)").arg(warning));
    // libjpeg reports only its first warning, so the harmless one may hide damage found after
    // it: the compressed data is decoded once more without the fields that raised it. At the
    // smallest size (an eighth, scaled by the codec), since every scan is read in full anyway.
    QByteArray picture = JpegPictureCopy::of(photo.jpeg);
    warning.clear();
    readJpeg(picture, QSize(1, 1), &warning);
    if (!warning.isEmpty())
        refuse(QStringLiteral("damaged JPEG data (%1)").arg(warning));
    return photo;
}

QFuture<void> PhotoDecoder::warmUp(QThreadPool* pool)
{
    return QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImage(16, 16, QImage::Format_RGB32).save(&buffer, "jpeg");
        QImage::fromData(bytes, "jpeg");
    });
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
