#pragma once

#include "peers/multipart_form_reader.h"
#include "support/app_harness.h"

#include "platform/messages/messenger_host.h"
#include "platform/navigation/navigation_stack.h"
#include "screens/camera_file_upload/capture_area.h"
#include "screens/camera_file_upload/industrial_camera_file_upload_screen.h"
#include "shared/component/button_component.h"
#include "wrapper/img_check_response_wrapper.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

// What the capture screen's tests share: the application against the harness's scripted
// peers (built once per test process), started afresh for each test function; a capture
// screen opened on top of a product; a photo taken with a tap; and the check of an upload.
// A second base of the test class.
class CaptureScreenFixture {
protected:
    static inline const QString kLager = QStringLiteral("L 1&2");
    static inline const QByteArray kLagerQuery = "lager=L%201%262";
    static inline const QString kTurnHint =
        QStringLiteral("Bitte das Gerät um 90 Grad im Uhrzeigersinn drehen");
    static inline const QString kUploaded = QStringLiteral("Datei erfolgreich hochgeladen");
    static inline const QString kUploadFailed =
        QStringLiteral("Upload fehlgeschlagen, bitte erneut versuchen");

    // A capture answer whose photo is one colour, with its base64 text and JPEG bytes.
    struct Photo {
        QByteArray answer;
        QByteArray jpeg;
        QByteArray base64() const { return jpeg.toBase64(); }
    };

    static Photo photo(QColor colour)
    {
        Photo p;
        p.answer = AppHarness::captureAnswer(&p.jpeg, colour);
        return p;
    }

    // For initTestCase().
    void startHarness() { m_harness = std::make_unique<AppHarness>(); }
    // For init(): fresh peers and a fresh, active window.
    void startApp()
    {
        m_harness->resetPeers();
        m_app = m_harness->startApp();
        m_app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
        m_bars = std::make_unique<QSignalSpy>(m_app->messenger(), &MessengerHost::barShown);
    }
    // For cleanup().
    void stopApp()
    {
        m_bars.reset();
        m_app.reset();
    }

    IndustrialCameraFileUploadScreen* openCapture(int current, int total)
    {
        ImgCheckResponseWrapper product;
        product.ovp = total == 4 ? QStringLiteral("No") : QStringLiteral("Yes");
        product.articleNumber = QStringLiteral("A-1");
        product.brandName = QStringLiteral("Brand");
        product.lagerNumber = kLager;
        NavigationStack* stack = m_app->navigator();
        stack->pushNamedAndRemoveUntil(QStringLiteral("Home"), QStringLiteral("42"),
                                       NavigationStack::removeAll());
        stack->pushNamed(QStringLiteral("userDetails"), QVariant::fromValue(product));
        const SingleFileUploadArgs args =
            SingleFileUploadArgs().copyWith(current, total, kLager, QStringLiteral("42"));
        return qobject_cast<IndustrialCameraFileUploadScreen*>(
            stack->pushNamed(QStringLiteral("indusrtialCamera"), QVariant::fromValue(args)));
    }

    // Taps the capture area (or the retake button once a photo is shown) and waits until the
    // answer has been dealt with; returns whether a photo was shown.
    bool capture(IndustrialCameraFileUploadScreen* screen)
    {
        QSignalSpy ended(screen, &IndustrialCameraFileUploadScreen::captureEnded);
        auto* area = find<CaptureArea>(screen, "captureArea");
        QWidget* target = area->isVisible() ? static_cast<QWidget*>(area)
                                            : find<ButtonComponent>(screen, "retakeButton");
        QTest::mouseClick(target, Qt::LeftButton);
        if (!ended.wait(5000))
            return false;
        return ended.first().first().toBool();
    }

    template <typename T> T* find(QWidget* page, const char* name) const
    {
        return page->findChild<T*>(QString::fromLatin1(name));
    }
    QStringList routes() const { return m_app->navigator()->routeNames(); }

    static void checkUpload(const RecordedRequest& request, const QByteArray& filename,
                            const QByteArray& jpeg)
    {
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path(), QByteArray("/upload"));
        QCOMPARE(request.query(), kLagerQuery);
        const MultipartFormReader::Result form =
            MultipartFormReader::read(request.header("Content-Type"), request.body);
        QVERIFY2(form.ok, qPrintable(form.error));
        QCOMPARE(form.parts.size(), 1);
        const FormPart& part = form.parts.first();
        QCOMPARE(part.name, QStringLiteral("image"));
        QCOMPARE(part.fileName, std::optional<QString>(QString::fromLatin1(filename)));
        QCOMPARE(part.contentType, QByteArray("application/octet-stream"));
        QVERIFY(part.content == jpeg);
    }

    std::unique_ptr<AppHarness> m_harness;
    std::unique_ptr<MyApp> m_app;
    std::unique_ptr<QSignalSpy> m_bars;
};
