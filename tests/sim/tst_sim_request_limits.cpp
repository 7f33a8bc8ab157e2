// The simulator's request size limits, decided on the request head before any of a large body
// is read, checked with requests written byte by byte to every service.
#include "support/simulator_fixture.h"

#include <QtTest>

class TestSimRequestLimits : public QObject, private SimulatorFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void requestSizeLimits_data();
    void requestSizeLimits();
};

void TestSimRequestLimits::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("KORVANE_SIM_BINARY"))
        QSKIP("KORVANE_SIM_BINARY is not set: the simulator was not built");
    startSimulatorAndReadAccount();
}

void TestSimRequestLimits::cleanupTestCase()
{
    stopSimulatorIfRunning();
}

void TestSimRequestLimits::requestSizeLimits_data()
{
    // A request head, a declared body length and how much of that body is really sent: a
    // refusal that comes while nothing of a large body was sent is decided on the head alone.
    QTest::addColumn<QByteArray>("service");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("declared");
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<int>("status");

    const qint64 mib = 1024 * 1024;
    // "OWN" stands for the service's port: a request that gets past the size limits is served.
    const QByteArray upload = "POST /upload?lager=LG-1 HTTP/1.1\r\nHost: localhost:OWN\r\n"
                              "Content-Type: multipart/form-data; boundary=q\r\n";
    const QByteArray report = "POST /camera_web_support HTTP/1.1\r\nHost: 127.0.0.1:OWN\r\n"
                              "Content-Type: application/json\r\n";
    QTest::newRow("upload over 96 MiB")
        << QByteArray("storage") << upload << 96 * mib + 1 << qint64(0) << 413;
    QTest::newRow("upload of 2 MiB") // over the default limit, refused for its missing key
        << QByteArray("storage") << upload << 2 * mib << 2 * mib << 403;
    QTest::newRow("support report of 50 MB")
        << QByteArray("support") << report << qint64(50000000) << qint64(0) << 413;
    QTest::newRow("support report over 1 MiB, sent")
        << QByteArray("support") << report << mib + 1 << mib + 1 << 413;
    QTest::newRow("support report of 1 MiB") // taken in, then refused as no JSON
        << QByteArray("support") << report << mib << mib << 400;
    QTest::newRow("sign-in of 800 MB")
        << QByteArray("backend")
        << QByteArray("POST /app/login_auth HTTP/1.1\r\nHost: localhost\r\n") << qint64(800000000)
        << qint64(0) << 413;
    QTest::newRow("photo request with 2 MiB")
        << QByteArray("capture") << QByteArray("POST /CaptureImage HTTP/1.1\r\nHost: x\r\n")
        << 2 * mib << qint64(0) << 413;
    QTest::newRow("control with 2 MiB")
        << QByteArray("control") << QByteArray("POST /control/scan HTTP/1.1\r\nHost: x\r\n")
        << 2 * mib << qint64(0) << 413;
    QTest::newRow("unknown path with 2 MiB")
        << QByteArray("storage") << QByteArray("POST /upl%6Fad HTTP/1.1\r\nHost: localhost\r\n")
        << 2 * mib << qint64(0) << 413;
    QTest::newRow("chunked support report")
        << QByteArray("support") << report + "Transfer-Encoding: chunked\r\n"
        << qint64(-1) << qint64(0) << 411;
    QTest::newRow("head of 70 KiB")
        << QByteArray("support") << report + "X-Filler: " + QByteArray(70 * 1024, 'f') + "\r\n"
        << qint64(0) << qint64(0) << 431;
}

void TestSimRequestLimits::requestSizeLimits()
{
    QFETCH(QByteArray, service);
    QFETCH(QByteArray, head);
    QFETCH(qint64, declared);
    QFETCH(qint64, sent);
    QFETCH(int, status);
    const int reportsBefore =
        int(control("GET", "/control/state").json().at("supportReports").as_int64());

    QByteArray request =
        head.replace("OWN", QByteArray::number(m_ready.at(service.constData()).as_int64()));
    if (declared >= 0)
        request += "Content-Length: " + QByteArray::number(declared) + "\r\n";
    request += "\r\n" + QByteArray(sent, '{');
    const Answer answer = raw(service.constData(), request);
    QCOMPARE(answer.status, status);
    QCOMPARE(control("GET", "/control/state").json().at("supportReports").as_int64(),
             reportsBefore);
}

QTEST_MAIN(TestSimRequestLimits)
#include "tst_sim_request_limits.moc"
