#pragma once

#include "wrapper/camera/get_camera_img_res_wrapper.h"

#include <QByteArray>

// Reads the capture service's answer straight from its JSON text, with the same result and the
// same errors as parsing it and calling GetCameraImgResWrapper::fromJson. The photo inside is
// tens of megabytes of base64 text: here it goes from the answer into its own buffer in one
// copy, where a general JSON value holds it twice more while it is parsed. Handed the only
// reference to the answer, it makes no copy at all: the photo is moved to the front of the
// answer's own buffer, which becomes the record's `path`.
class CaptureAnswerReader {
public:
    // Throws FormatException on malformed JSON, and TypeError when the answer is not a JSON
    // object or one of the record's members has the wrong type.
    static GetCameraImgResWrapper read(QByteArray json);
};
