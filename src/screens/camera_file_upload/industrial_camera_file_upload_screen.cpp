#include "screens/camera_file_upload/industrial_camera_file_upload_screen.h"

#include "component/snack_bar_component.h"
#include "media/photo_decoder.h"
#include "platform/async/future_binding.h"
#include "platform/async/future_recovery.h"
#include "platform/log/developer_log.h"
#include "platform/navigation/navigation_stack.h"
#include "platform/state/provider_scope.h"
#include "platform/theme/material_theme.h"
#include "platform/widgets/button_keys.h"
#include "providers/canon_camera_provider.h"
#include "providers/get_camera_provider.h"
#include "screens/camera_file_upload/capture_area.h"
#include "screens/camera_file_upload/review_panel.h"
#include "shared/component/button_component.h"
#include "utils/loading_utils.h"
#include "utils/logger_util.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

constexpr double kFieldHeightFactor = 0.7;
constexpr double kCaptureWidthFactor = 0.22;
constexpr double kActionButtonWidthFactor = 0.22;
constexpr int kPhotoNumberPixelSize = 16;
constexpr int kGapBeforeButtons = 10;
constexpr int kGapBetweenButtons = 30;
constexpr int kGapBeforeKeyHint = 8;
constexpr int kKeyHintPixelSize = 14;

} // namespace

IndustrialCameraFileUploadScreen::IndustrialCameraFileUploadScreen(const SingleFileUploadArgs& args,
                                                                   QWidget* parent)
    : PageScaffold(parent), m_args(args)
{
    m_decodePool.setMaxThreadCount(1);
    setObjectName(QStringLiteral("captureScreen"));
    setTitle(QStringLiteral("Bild aufnehmen"));

    // Space takes a photo (or a new one); Enter confirms it like "Weiter", whatever has focus on
    // the page: a foot pedal or scanner that types the key must not press the focused button
    // instead (Space on a focused "Weiter" would upload the old photo). Escape still goes back.
    // Both stay quiet while the progress dialog covers the page, which disables it.
    ButtonKeys::keepActivationKeys(this);
    auto* capture = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(capture, &QShortcut::activated, this,
            &IndustrialCameraFileUploadScreen::getImageFromPythonCamera);
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* confirm = new QShortcut(key, this);
        connect(confirm, &QShortcut::activated, this, [this] {
            if (m_continueButton && m_continueButton->hasAction())
                m_continueButton->click();
        });
    }
}

void IndustrialCameraFileUploadScreen::initState()
{
    m_getCameraProvider = &ProviderScope::read<GetCameraProvider>(this);
    // The body listens to the camera state object; it never notifies, but if it did the body
    // would be brought up to date again.
    ProviderScope::watch<CanonCameraProvider>(this, [this] { _rebuild(); });
    setBody(_cameraConnectedWidget());
    _applyScreenSize();
    _rebuild();
}

QWidget* IndustrialCameraFileUploadScreen::_cameraConnectedWidget()
{
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setSpacing(0);
    column->addStretch(1);

    m_photoNumberLabel =
        new QLabel(QStringLiteral("Fotonummer: %1").arg(m_args.currentFileCount.value_or(0)), body);
    m_photoNumberLabel->setObjectName(QStringLiteral("photoNumberLabel"));
    m_photoNumberLabel->setFont(MaterialTheme::textFont(kPhotoNumberPixelSize, QFont::Bold));
    column->addWidget(m_photoNumberLabel, 0, Qt::AlignHCenter);

    column->addWidget(_uploadImageItemWidget(body), 0, Qt::AlignHCenter);
    column->addWidget(_uploadedMediaItemWidget(body), 0, Qt::AlignHCenter);
    column->addSpacing(kGapBeforeButtons);
    column->addWidget(_buttonSubmit(body), 0, Qt::AlignHCenter);
    column->addSpacing(kGapBeforeKeyHint);
    m_keyHint = new QLabel(body);
    m_keyHint->setObjectName(QStringLiteral("keyHint"));
    m_keyHint->setFont(MaterialTheme::textFont(kKeyHintPixelSize));
    column->addWidget(m_keyHint, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return body;
}

QWidget* IndustrialCameraFileUploadScreen::_uploadImageItemWidget(QWidget* parent)
{
    m_captureArea = new CaptureArea(parent);
    m_captureArea->setObjectName(QStringLiteral("captureArea"));
    connect(m_captureArea, &CaptureArea::clicked, this,
            &IndustrialCameraFileUploadScreen::getImageFromPythonCamera);
    return m_captureArea;
}

QWidget* IndustrialCameraFileUploadScreen::_uploadedMediaItemWidget(QWidget* parent)
{
    m_reviewPanel = new ReviewPanel(parent);
    m_reviewPanel->setObjectName(QStringLiteral("reviewPanel"));
    return m_reviewPanel;
}

QWidget* IndustrialCameraFileUploadScreen::_buttonSubmit(QWidget* parent)
{
    // Only as wide as its content: the retake button and its gap take no room while hidden.
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("buttonRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_retakeButton = new ButtonComponent(
        QStringLiteral("Neues Bild aufnehmen"), [this] { getImageFromPythonCamera(); }, {}, row);
    m_retakeButton->setObjectName(QStringLiteral("retakeButton"));
    m_retakeGap = new QWidget(row);
    m_retakeGap->setFixedWidth(kGapBetweenButtons);
    m_continueButton = new ButtonComponent(QStringLiteral("Weiter"), {}, {}, row);
    m_continueButton->setObjectName(QStringLiteral("continueButton"));
    layout->addWidget(m_retakeButton);
    layout->addWidget(m_retakeGap);
    layout->addWidget(m_continueButton);
    return row;
}

void IndustrialCameraFileUploadScreen::_rebuild()
{
    const bool captured = m_capturedImage.has_value();
    const bool captureHadFocus = m_captureArea->hasFocus();
    m_captureArea->setVisible(!captured);
    m_reviewPanel->setVisible(captured);
    m_retakeButton->setVisible(captured);
    m_retakeGap->setVisible(captured);
    if (captured)
        m_continueButton->setOnTap([this] { _uploadSequence(); });
    else
        m_continueButton->setOnTap({});
    m_keyHint->setText(captured
                           ? QStringLiteral("Leertaste: Neues Bild aufnehmen · Eingabe: Weiter")
                           : QStringLiteral("Leertaste: Foto aufnehmen"));
    if (captured && captureHadFocus)
        m_continueButton->setFocus(Qt::OtherFocusReason);
}

void IndustrialCameraFileUploadScreen::resizeEvent(QResizeEvent* event)
{
    PageScaffold::resizeEvent(event);
    _applyScreenSize();
}

void IndustrialCameraFileUploadScreen::_applyScreenSize()
{
    if (!m_captureArea)
        return;
    m_size = window()->size();
    m_fieldHeight = qRound(m_size.height() * kFieldHeightFactor);
    m_captureArea->setFixedSize(qRound(m_size.width() * kCaptureWidthFactor), m_fieldHeight);
    // Half the screen's height, not its width: the photo stays a sensible size on wide screens.
    m_reviewPanel->setPanelWidth(m_size.height() / 2, m_fieldHeight);
    const double buttonWidth = m_size.width() * kActionButtonWidthFactor;
    m_retakeButton->setButtonWidth(buttonWidth);
    m_continueButton->setButtonWidth(buttonWidth);
}

QSize IndustrialCameraFileUploadScreen::_reviewPixelSize() const
{
    return (QSizeF(m_size.height() / 2, m_fieldHeight) * devicePixelRatioF()).toSize();
}

void IndustrialCameraFileUploadScreen::getImageFromPythonCamera()
{
    if (!m_getCameraProvider)
        return;
    // Not awaited: the screen stays usable, and a newer tap may start meanwhile (the operator
    // moved the product). Each tap is numbered so that its answer can tell whether a newer shot
    // is already on screen. A 403 never resumes this request (the session handling clears the
    // stack), and an answer for a screen that has gone is dropped by the binding to `this`.
    const quint64 shot = ++m_lastShot;
    ++m_capturesInFlight;
    _showCaptureBusy();
    FutureBinding::whenDone(
        m_getCameraProvider->getCameraImageApiProvider(), this,
        [this, shot](const GetCameraImgResWrapper& answer) { _onCaptureAnswer(shot, answer); },
        [this] {
            // An answer that is not a JSON object: nothing changes on screen.
            LoggerUtil::printException(std::current_exception());
            _captureEnded(false);
        });
}

void IndustrialCameraFileUploadScreen::_onCaptureAnswer(quint64 shot,
                                                        const GetCameraImgResWrapper& answer)
{
    if (answer.success != true || !answer.path || shot < m_shownShot) {
        // Unsuccessful, or a newer shot is already on screen: the operator reviews that one.
        _captureEnded(false);
        return;
    }
    if (!m_decoding) {
        _decode(shot, *answer.path);
        return;
    }
    if (m_waitingAnswer) {
        // Of two answers waiting for the decoder only the newer shot stays.
        const bool keepWaiting = m_waitingAnswer->shot > shot;
        _captureEnded(false);
        if (keepWaiting)
            return;
    }
    m_waitingAnswer = WaitingAnswer{shot, *answer.path};
}

void IndustrialCameraFileUploadScreen::_decode(quint64 shot, const QByteArray& base64Text)
{
    m_decoding = true;
    // Checking the base64 text and decoding the JPEG both happen off the user-interface thread.
    FutureBinding::whenDone(
        PhotoDecoder::decode(base64Text, _reviewPixelSize(), &m_decodePool), this,
        [this, shot](const DecodedPhoto& photo) {
            if (shot < m_shownShot)
                _captureEnded(false);
            else
                _showPhoto(shot, photo);
            _decodeWaitingAnswer();
        },
        [this] {
            // Not base64, or not an image: the previous state stays.
            LoggerUtil::printException(std::current_exception());
            _captureEnded(false);
            _decodeWaitingAnswer();
        });
}

void IndustrialCameraFileUploadScreen::_decodeWaitingAnswer()
{
    m_decoding = false;
    if (!m_waitingAnswer)
        return;
    const WaitingAnswer next = *std::exchange(m_waitingAnswer, std::nullopt);
    if (next.shot < m_shownShot)
        _captureEnded(false); // a newer shot was shown while this one waited
    else
        _decode(next.shot, next.base64Text);
}

void IndustrialCameraFileUploadScreen::_showPhoto(quint64 shot, const DecodedPhoto& photo)
{
    // Assigning drops the previous photo's bytes and image, so retakes do not add up.
    m_shownShot = shot;
    m_capturedImage = photo.jpeg;
    m_reviewPanel->setImage(photo.image);
    _rebuild();
    // The storage service's handshakes happen during the review, not after "Weiter".
    m_getCameraProvider->prepareUploadProvider();
    _captureEnded(true);
}

void IndustrialCameraFileUploadScreen::_captureEnded(bool photoShown)
{
    if (m_capturesInFlight > 0)
        --m_capturesInFlight;
    _showCaptureBusy();
    emit captureEnded(photoShown);
}

void IndustrialCameraFileUploadScreen::_showCaptureBusy()
{
    // The wait shows where the photo will appear; a failed capture still says nothing.
    const bool busy = m_capturesInFlight > 0;
    m_captureArea->setBusy(busy);
    m_reviewPanel->setBusy(busy);
}

void IndustrialCameraFileUploadScreen::_uploadSequence()
{
    if (!m_capturedImage || !m_getCameraProvider)
        return;
    const int current = m_args.currentFileCount.value_or(1);
    const int total = m_args.totalFileCount.value_or(1);
    // While this photo uploads the operator turns the product for the next one.
    std::optional<QString> subTitle;
    if (current < total)
        subTitle = QStringLiteral("Bitte das Gerät um 90 Grad im Uhrzeigersinn drehen");
    LoadingUtils::showLoadingDialog(this, subTitle);

    // A failed upload (error status, time-out, no answer) counts like any status but 200: it
    // becomes the empty status text.
    QFuture<QString> status = FutureRecovery::recover(
        m_getCameraProvider
            ->uploadJpegProvider(*m_capturedImage, m_args.lagerNumber.value_or(QString()),
                                 QStringLiteral("P%1").arg(current))
            .then([](int code) { return QString::number(code); }),
        [](const std::exception_ptr&) { return QString(); });
    FutureBinding::whenDone(
        status, this, [this](const QString& text) { postImgBucketResHandling(text); },
        [] { LoggerUtil::printException(std::current_exception()); });
}

void IndustrialCameraFileUploadScreen::postImgBucketResHandling(const QString& status)
{
    LoadingUtils::hideLoadingDialog(this);
    // Only exactly 200 counts; 201 and every other status leave the photo for another try.
    if (status == QLatin1String("200")) {
        SnackbarComponent::showSnackbar(this, QStringLiteral("Datei erfolgreich hochgeladen"));
        redirectToUser(m_args.totalFileCount.value_or(1), m_args.currentFileCount.value_or(1));
    } else {
        SnackbarComponent::showSnackbar(
            this, QStringLiteral("Upload fehlgeschlagen, bitte erneut versuchen"));
    }
}

void IndustrialCameraFileUploadScreen::redirectToUser(int total, int current)
{
    DeveloperLog::write(
        QStringLiteral("Log totalFileCount  %1 currentFileCount %2").arg(total).arg(current));
    if (total == current) {
        _redirectToHome();
        return;
    }
    NavigationStack* stack = NavigationStack::of(this);
    if (!stack)
        return;
    const SingleFileUploadArgs next =
        m_args.copyWith(current + 1, total, m_args.lagerNumber.value_or(QString()),
                        m_args.userId.value_or(QString()));
    stack->pushReplacementNamed(QStringLiteral("indusrtialCamera"), QVariant::fromValue(next));
}

void IndustrialCameraFileUploadScreen::_redirectToHome()
{
    if (NavigationStack* stack = NavigationStack::of(this))
        stack->pushNamedAndRemoveUntil(QStringLiteral("Home"),
                                       QVariant(m_args.userId.value_or(QString())),
                                       NavigationStack::removeAll());
}
