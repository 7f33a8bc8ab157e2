// korvane-capture's HTTP front in-process against Aravis's fake camera ("Fake_1"), spoken to
// byte by byte over 127.0.0.1: only programs on this machine are served (never a web page),
// answers leave in the order of their requests, a client that does not read is not served
// beyond one answer, and idle, slow or surplus connections make room for the application.
#include "aravis_camera.h"
#include "capture_service.h"
#include "capture_settings.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

struct Answer {
    int status = 0;
    QByteArray body;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// One client connection that reads answers while the event loop runs: the service shares
// this thread, so a blocking wait would stall it.
class Client {
public:
    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return m_socket.waitForConnected(5000);
    }
    void send(const QByteArray& bytes) { m_socket.write(bytes); }
    QTcpSocket& socket() { return m_socket; }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

    std::optional<Answer> answer(std::chrono::milliseconds wait = 20s)
    {
        const QDeadlineTimer deadline(wait);
        for (;;) {
            m_buffer += m_socket.readAll();
            if (auto whole = take())
                return whole;
            if (deadline.hasExpired() || !connected())
                return std::nullopt;
            QTest::qWait(5);
        }
    }

    // Whether the service closes the connection within `wait`, whatever it still sends.
    bool closedWithin(std::chrono::milliseconds wait)
    {
        const QDeadlineTimer deadline(wait);
        while (connected() && !deadline.hasExpired()) {
            m_buffer += m_socket.readAll();
            QTest::qWait(10);
        }
        m_buffer += m_socket.readAll();
        return !connected();
    }

private:
    std::optional<Answer> take()
    {
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return std::nullopt;
        const QByteArray head = m_buffer.left(headEnd).toLower();
        const qsizetype at = head.indexOf("\r\ncontent-length:");
        const qsizetype size =
            at < 0 ? 0 : head.mid(at + 17, head.indexOf('\r', at + 2) - at - 17).trimmed().toLong();
        if (m_buffer.size() < headEnd + 4 + size)
            return std::nullopt;
        Answer answer{m_buffer.mid(9, 3).toInt(), m_buffer.mid(headEnd + 4, size)};
        m_buffer.remove(0, headEnd + 4 + size);
        return answer;
    }

    QTcpSocket m_socket;
    QByteArray m_buffer;
};

} // namespace

class TestCaptureHttp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void onlyLocalProgramsAreServed_data();
    void onlyLocalProgramsAreServed();
    void malformedRequestsAreRefused_data();
    void malformedRequestsAreRefused();
    void pipelinedAnswersKeepTheirOrder();
    void clientThatNeverReadsIsNotServedBeyondOneAnswer();
    void connectionTimeLimits_data();
    void connectionTimeLimits();
    void newConnectionReplacesTheOldestWaiting_data();
    void newConnectionReplacesTheOldestWaiting();

private:
    bool startService(CaptureService::Limits limits = {}, QRect region = QRect(0, 0, 320, 240));
    QByteArray request(const QByteArray& line, const QByteArray& extra = {}) const;
    QJsonObject health();

    std::unique_ptr<CaptureService> m_service;
    quint16 m_port = 0;
};

void TestCaptureHttp::initTestCase()
{
    AravisCamera::enableFakeInterface();
}

void TestCaptureHttp::cleanupTestCase()
{
    m_service.reset();
    AravisCamera::shutdownLibrary();
}

bool TestCaptureHttp::startService(CaptureService::Limits limits, QRect region)
{
    m_service.reset();
    CaptureSettings settings;
    settings.deviceId = QStringLiteral("Fake_1");
    settings.pixelFormat = FrameFormat::RGB8;
    settings.region = region;
    limits.frameTimeout = 3000ms;
    m_service = std::make_unique<CaptureService>(
        std::make_unique<AravisCamera>(settings, limits.frameTimeout), settings.jpegQuality,
        limits);
    m_port = m_service->start(0);
    return m_port != 0;
}

QByteArray TestCaptureHttp::request(const QByteArray& line, const QByteArray& extra) const
{
    return line + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) + "\r\n" + extra +
           "\r\n";
}

QJsonObject TestCaptureHttp::health()
{
    Client client;
    if (!client.connectTo(m_port))
        return {};
    client.send(request("GET /health"));
    const auto answer = client.answer();
    return answer ? answer->json() : QJsonObject();
}

void TestCaptureHttp::onlyLocalProgramsAreServed_data()
{
    // "OWN" stands for the service's port. What the application sends is the first row.
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("status");

    const QByteArray photo = "POST /CaptureImage HTTP/1.1\r\n";
    QTest::newRow("application's own") << photo + "Host: 127.0.0.1:OWN\r\nContent-Length: 0\r\n"
                                       << 200;
    QTest::newRow("localhost, any case") << photo + "Host: LocalHost:OWN\r\n" << 200;
    QTest::newRow("IPv6 loopback") << photo + "Host: [::1]:OWN\r\n" << 200;
    QTest::newRow("typed into the address bar")
        << photo + "Host: 127.0.0.1:OWN\r\nSec-Fetch-Site: none\r\n"
        << 200;
    // A web page's request that needs no preflight: it would fire the camera.
    QTest::newRow("page's form post")
        << photo + "Host: 127.0.0.1:OWN\r\nOrigin: http://evil.example\r\n"
                   "Content-Type: text/plain\r\nContent-Length: 0\r\n"
        << 403;
    QTest::newRow("sandboxed page") << photo + "Host: 127.0.0.1:OWN\r\nOrigin: null\r\n" << 403;
    QTest::newRow("cross-site fetch")
        << photo + "Host: 127.0.0.1:OWN\r\nSec-Fetch-Site: cross-site\r\n"
        << 403;
    QTest::newRow("same-site fetch")
        << photo + "Host: localhost:OWN\r\nSec-Fetch-Site: same-site\r\n"
        << 403;
    // A name rebound to 127.0.0.1 keeps its own name in Host: the page could read the photo.
    QTest::newRow("rebound name") << photo + "Host: evil.example:OWN\r\n" << 403;
    QTest::newRow("rebound health")
        << QByteArray("GET /health HTTP/1.1\r\nHost: evil.example:OWN\r\n") << 403;
    QTest::newRow("other port") << photo + "Host: 127.0.0.1:1\r\n" << 403;
    QTest::newRow("no port") << photo + "Host: 127.0.0.1\r\n" << 403;
    QTest::newRow("trailing dot") << photo + "Host: localhost.:OWN\r\n" << 403;
    QTest::newRow("no Host") << photo << 403;
    QTest::newRow("two Hosts") << photo + "Host: 127.0.0.1:OWN\r\nHost: evil.example:OWN\r\n"
                               << 403;
}

void TestCaptureHttp::onlyLocalProgramsAreServed()
{
    QFETCH(QByteArray, head);
    QFETCH(int, status);
    if (!m_service)
        QVERIFY(startService());
    const int before = health().value(QStringLiteral("captures")).toInt();

    Client client;
    QVERIFY(client.connectTo(m_port));
    client.send(head.replace("OWN", QByteArray::number(m_port)) + "\r\n");
    const auto answer = client.answer();
    QVERIFY(answer);
    QCOMPARE(answer->status, status);
    // The usual JSON body either way; a refusal says why and takes no photo.
    QCOMPARE(answer->json().value(QStringLiteral("success")).toBool(), status == 200);
    QCOMPARE(health().value(QStringLiteral("captures")).toInt(), before + (status == 200));
    if (status == 403)
        QVERIFY(client.closedWithin(5s));
}

void TestCaptureHttp::malformedRequestsAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");

    const QByteArray host = "Host: 127.0.0.1:OWN\r\n";
    QTest::newRow("bare LF") << "POST /CaptureImage HTTP/1.1\n" + host + "\r\n" << 400;
    QTest::newRow("space before colon") << "GET /health HTTP/1.1\r\nHost : x\r\n" + host + "\r\n"
                                        << 400;
    QTest::newRow("folded field") << "GET /health HTTP/1.1\r\n" + host + "X-A: 1\r\n  2\r\n\r\n"
                                  << 400;
    QTest::newRow("absolute target") << "GET http://127.0.0.1/health HTTP/1.1\r\n" + host + "\r\n"
                                     << 400;
    QTest::newRow("HTTP/2.0") << "GET /health HTTP/2.0\r\n" + host + "\r\n" << 505;
    QTest::newRow("chunked body") << "POST /CaptureImage HTTP/1.1\r\n" + host +
                                         "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n"
                                  << 411;
    QTest::newRow("two lengths") << "POST /CaptureImage HTTP/1.1\r\n" + host +
                                        "Content-Length: 0\r\nContent-Length: 5\r\n\r\n"
                                 << 400;
    QTest::newRow("signed length")
        << "POST /CaptureImage HTTP/1.1\r\n" + host + "Content-Length: +0\r\n\r\n"
        << 400;
    QTest::newRow("body over 64 KiB")
        << "POST /CaptureImage HTTP/1.1\r\n" + host + "Content-Length: 65537\r\n\r\n"
        << 413;
    QTest::newRow("head over 16 KiB") << "GET /health HTTP/1.1\r\n" + host +
                                             "X-Filler: " + QByteArray(17 * 1024, 'f') + "\r\n\r\n"
                                      << 431;
    QTest::newRow("wrong method") << "GET /CaptureImage HTTP/1.1\r\n" + host + "\r\n" << 405;
    QTest::newRow("unknown path") << "GET /photo.jpg HTTP/1.1\r\n" + host + "\r\n" << 404;
}

void TestCaptureHttp::malformedRequestsAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    if (!m_service)
        QVERIFY(startService());
    const int before = health().value(QStringLiteral("captures")).toInt();
    Client client;
    QVERIFY(client.connectTo(m_port));
    client.send(bytes.replace("OWN", QByteArray::number(m_port)));
    const auto answer = client.answer();
    QVERIFY(answer);
    QCOMPARE(answer->status, status);
    QCOMPARE(answer->json().value(QStringLiteral("success")).toBool(true), false);
    QCOMPARE(health().value(QStringLiteral("captures")).toInt(), before);
}

void TestCaptureHttp::pipelinedAnswersKeepTheirOrder()
{
    QVERIFY(startService());
    Client client;
    QVERIFY(client.connectTo(m_port));
    // Sent together: the health must not overtake the photos asked for before it.
    client.send(request("POST /CaptureImage", "Content-Length: 0\r\n") +
                request("POST /CaptureImage") + request("GET /health"));
    for (int photo = 0; photo < 2; ++photo) {
        const auto answer = client.answer();
        QVERIFY(answer);
        QCOMPARE(answer->status, 200);
        QVERIFY2(answer->json().contains(QStringLiteral("path")), answer->body.left(200));
    }
    const auto last = client.answer();
    QVERIFY(last);
    QCOMPARE(last->json().value(QStringLiteral("captures")).toInt(), 2);
    QVERIFY(client.connected()); // kept alive for the next request
}

void TestCaptureHttp::clientThatNeverReadsIsNotServedBeyondOneAnswer()
{
    // Large photos, so that what the kernel's socket buffers take is a handful of answers.
    QVERIFY(startService({}, QRect(0, 0, 2048, 2048)));
    Client first;
    QVERIFY(first.connectTo(m_port));
    first.send(request("POST /CaptureImage"));
    const auto sample = first.answer();
    QVERIFY(sample);
    const qint64 answerSize = sample->body.size() + 200;
    Client client;
    client.socket().setReadBufferSize(1); // takes one byte off the kernel, then nothing more
    QVERIFY(client.connectTo(m_port));
    const int requests = 40;
    QByteArray photoRequest = request("POST /CaptureImage", "Content-Length: 0\r\n");
    for (int i = 0; i < requests; ++i) {
        client.send(photoRequest);
        QTest::qWait(100);
    }
    // Wait until the service stops taking photos for this client.
    int captures = -1;
    for (QDeadlineTimer deadline(60s); !deadline.hasExpired();) {
        const int now = health().value(QStringLiteral("captures")).toInt();
        if (now == captures)
            break;
        captures = now;
        QTest::qWait(2000);
    }
    QVERIFY2(captures > 1 && captures < requests / 2, qPrintable(QString::number(captures)));
    // What the service itself holds for the client is at most the answer being written.
    qint64 unsent = 0;
    for (const QTcpSocket* socket : m_service->findChildren<QTcpSocket*>())
        unsent += socket->bytesToWrite();
    // (Each shot of the moving pattern differs a little in size.)
    QVERIFY2(unsent < answerSize * 3 / 2, qPrintable(QString::number(unsent)));

    // Once it reads, every request is answered with a photo of its own, in order.
    client.socket().setReadBufferSize(0);
    for (int i = 0; i < requests; ++i) {
        const auto answer = client.answer(30s);
        QVERIFY2(answer, qPrintable(QString::number(i)));
        QVERIFY(answer->json().value(QStringLiteral("success")).toBool());
    }
}

void TestCaptureHttp::connectionTimeLimits_data()
{
    // The limits injected for the row (ms), what the client sends first and then byte by byte
    // every 100 ms, the status of the answer it gets (0: none), and whether the service closes.
    QTest::addColumn<int>("headMs");
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("drip");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("closes");

    const QByteArray health = "GET /health HTTP/1.1\r\nHost: 127.0.0.1:OWN\r\n\r\n";
    const int never = 600000;
    QTest::newRow("idle after an answer") << never << 500 << health << QByteArray() << 200 << true;
    QTest::newRow("silent from the start")
        << 500 << never << QByteArray() << QByteArray() << 0 << true;
    QTest::newRow("dripping head") << 1000 << never << QByteArray("GET /health HTTP/1.1\r\n")
                                   << QByteArray(200, 'X') << 408 << true;
    QTest::newRow("HTTP/1.0") << never << never
                              << QByteArray("GET /health HTTP/1.0\r\nHost: 127.0.0.1:OWN\r\n\r\n")
                              << QByteArray() << 200 << true;
    QTest::newRow("HTTP/1.0 keep-alive")
        << never << never
        << QByteArray(
               "GET /health HTTP/1.0\r\nHost: 127.0.0.1:OWN\r\nConnection: keep-alive\r\n\r\n")
        << QByteArray() << 200 << false;
    QTest::newRow("HTTP/1.1, asked to close")
        << never << never
        << QByteArray("GET /health HTTP/1.1\r\nHost: 127.0.0.1:OWN\r\nConnection: close\r\n\r\n")
        << QByteArray() << 200 << true;
    QTest::newRow("HTTP/1.1 within its limits")
        << never << never << health << QByteArray() << 200 << false;
}

void TestCaptureHttp::connectionTimeLimits()
{
    QFETCH(int, headMs);
    QFETCH(int, idleMs);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, drip);
    QFETCH(int, status);
    QFETCH(bool, closes);
    CaptureService::Limits limits;
    limits.http.headTimeout = std::chrono::milliseconds(headMs);
    limits.http.idleTimeout = std::chrono::milliseconds(idleMs);
    QVERIFY(startService(limits));

    Client client;
    QVERIFY(client.connectTo(m_port));
    client.send(sent.replace("OWN", QByteArray::number(m_port)));
    for (const char byte : drip) {
        if (!client.connected())
            break;
        client.send(QByteArray(1, byte));
        QTest::qWait(100);
    }
    const auto answer = client.answer(status ? 20s : 0s);
    QCOMPARE(answer ? answer->status : 0, status);
    // A connection that should stay is given a while to show it does.
    QCOMPARE(client.closedWithin(closes ? 15s : 1500ms), closes);
}

void TestCaptureHttp::newConnectionReplacesTheOldestWaiting_data()
{
    QTest::addColumn<QByteArray>("held"); // what each of the connections that fill up sends
    QTest::addColumn<bool>("answered");
    QTest::newRow("idle after an answer")
        << QByteArray("GET /health HTTP/1.1\r\nHost: 127.0.0.1:OWN\r\n\r\n") << true;
    QTest::newRow("half a head") << QByteArray("GET /health HTTP/1.1\r\n") << false;
}

void TestCaptureHttp::newConnectionReplacesTheOldestWaiting()
{
    QFETCH(QByteArray, held);
    QFETCH(bool, answered);
    QVERIFY(startService());
    held.replace("OWN", QByteArray::number(m_port));
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 32; ++i) {
        clients.push_back(std::make_unique<Client>());
        QVERIFY(clients.back()->connectTo(m_port));
        clients.back()->send(held);
        if (answered)
            QVERIFY(clients.back()->answer());
        else
            QTest::qWait(5); // the service takes it in before the next
        if (i == 0)
            QTest::qWait(50); // clearly the oldest
    }
    // The application's connection is the 33rd: it is served, the oldest waiting one goes.
    Client application;
    QVERIFY(application.connectTo(m_port));
    application.send(request("GET /health"));
    const auto answer = application.answer();
    QVERIFY(answer);
    QCOMPARE(answer->status, 200);
    QVERIFY(clients.front()->closedWithin(5s));
    for (std::size_t i = 1; i < clients.size(); ++i)
        QVERIFY2(clients[i]->connected(), qPrintable(QString::number(i)));
}

QTEST_MAIN(TestCaptureHttp)
#include "tst_capture_http.moc"
