#pragma once

#include "platform/widgets/page_scaffold.h"
#include "screens/camera_file_upload/single_file_upload_args.h"

#include <QByteArray>
#include <QSize>
#include <QThreadPool>

#include <optional>

class ButtonComponent;
class CaptureArea;
class GetCameraProvider;
class GetCameraImgResWrapper;
class QLabel;
class ReviewPanel;
struct DecodedPhoto;

// Takes, reviews and uploads one photo of a product's series. After a successful upload it
// replaces itself by a fresh screen for the next photo, or clears the stack to Home after the
// last one.
class IndustrialCameraFileUploadScreen : public PageScaffold {
    Q_OBJECT

public:
    explicit IndustrialCameraFileUploadScreen(const SingleFileUploadArgs& args,
                                              QWidget* parent = nullptr);

    void initState() override;

    // Asks the capture service for a photo; returns at once.
    void getImageFromPythonCamera();
    // The outcome of an upload: the HTTP status as decimal text (empty when none came back).
    void postImgBucketResHandling(const QString& status);
    void redirectToUser(int total, int current);

    const SingleFileUploadArgs& args() const { return m_args; }
    // The photo's JPEG bytes, decoded once from the capture service's base64 text; what
    // "Weiter" uploads.
    const std::optional<QByteArray>& capturedImage() const { return m_capturedImage; }

    // Where photos are decoded, one at a time; tests hold it to line answers up behind it.
    QThreadPool& decodePool() { return m_decodePool; }

signals:
    // A capture's answer has been dealt with: its photo is on screen, or it was left aside
    // (unsuccessful, unreadable, or overtaken by a later answer before it was decoded). Not emitted
    // for a request that is abandoned (session expired) or whose screen has gone.
    void captureEnded(bool photoShown);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _cameraConnectedWidget();
    QWidget* _uploadImageItemWidget(QWidget* parent);
    QWidget* _uploadedMediaItemWidget(QWidget* parent);
    QWidget* _buttonSubmit(QWidget* parent);
    // Brings the body in line with the state: photo or capture area, which buttons act.
    void _rebuild();
    void _applyScreenSize();
    void _onCaptureAnswer(const GetCameraImgResWrapper& answer);
    void _decode(const QByteArray& base64Text);
    void _decodeWaitingAnswer();
    void _showPhoto(const DecodedPhoto& photo);
    void _uploadSequence();
    void _redirectToHome();
    // The review panel's largest photo area, in device pixels: what a photo is decoded for.
    QSize _reviewPixelSize() const;

    SingleFileUploadArgs m_args;
    GetCameraProvider* m_getCameraProvider = nullptr;
    std::optional<QByteArray> m_capturedImage;
    QSize m_size;
    int m_fieldHeight = 0;
    // Photos are decoded one at a time, in the order their answers arrive, so the last answer
    // to arrive wins. Of the answers that arrive meanwhile only the newest waits; an older
    // waiting one is overtaken and never decoded, so quick retakes do not pile photos up.
    QThreadPool m_decodePool;
    bool m_decoding = false;
    std::optional<QByteArray> m_waitingAnswer;

    QLabel* m_photoNumberLabel = nullptr;
    CaptureArea* m_captureArea = nullptr;
    ReviewPanel* m_reviewPanel = nullptr;
    ButtonComponent* m_retakeButton = nullptr;
    QWidget* m_retakeGap = nullptr;
    ButtonComponent* m_continueButton = nullptr;
};
