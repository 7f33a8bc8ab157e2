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
    // A capture request is out: the capture area (or the photo under review) shows a spinner.
    bool isCapturing() const { return m_capturesInFlight > 0; }

    // Where photos are decoded, one at a time; tests hold it to line answers up behind it.
    QThreadPool& decodePool() { return m_decodePool; }

signals:
    // A capture's answer has been dealt with: its photo is on screen, or it was left aside
    // (unsuccessful, unreadable, or older than a shot on screen or waiting to be decoded). Not
    // emitted for a request that is abandoned (session expired) or whose screen has gone.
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
    void _onCaptureAnswer(quint64 shot, const GetCameraImgResWrapper& answer);
    void _decode(quint64 shot, const QByteArray& base64Text);
    void _decodeWaitingAnswer();
    void _showPhoto(quint64 shot, const DecodedPhoto& photo);
    // One tap's answer has been dealt with.
    void _captureEnded(bool photoShown);
    void _showCaptureBusy();
    void _uploadSequence();
    void _redirectToHome();
    // The review panel's largest photo area, in device pixels: what a photo is decoded for.
    QSize _reviewPixelSize() const;

    SingleFileUploadArgs m_args;
    GetCameraProvider* m_getCameraProvider = nullptr;
    std::optional<QByteArray> m_capturedImage;
    QSize m_size;
    int m_fieldHeight = 0;
    // Taps are numbered; the newest shot wins, whatever order the answers arrive in: an answer
    // to an older tap than the photo on screen is dropped. Photos are decoded one at a time; of
    // the answers that arrive meanwhile only the newest shot waits, so quick retakes do not
    // pile photos up.
    struct WaitingAnswer {
        quint64 shot = 0;
        QByteArray base64Text;
    };
    quint64 m_lastShot = 0;
    quint64 m_shownShot = 0;
    int m_capturesInFlight = 0;
    QThreadPool m_decodePool;
    bool m_decoding = false;
    std::optional<WaitingAnswer> m_waitingAnswer;

    QLabel* m_photoNumberLabel = nullptr;
    CaptureArea* m_captureArea = nullptr;
    ReviewPanel* m_reviewPanel = nullptr;
    ButtonComponent* m_retakeButton = nullptr;
    QWidget* m_retakeGap = nullptr;
    ButtonComponent* m_continueButton = nullptr;
    // Which key does what, under the buttons.
    QLabel* m_keyHint = nullptr;
};
