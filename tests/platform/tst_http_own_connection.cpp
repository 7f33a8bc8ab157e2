// Requests sent on a connection of their own (HttpOptions::uploadOnOwnConnection for a body,
// HttpRequest::ownConnection for any): how the answer is framed, gathered and read, what fails,
// and that the body arrives byte for byte over TLS. The time-outs and the certificate check run in
// the time-out and TLS tests, once per way.

#include "http_client_fixture.h"
#include "peers/test_certificate_authority.h"
#include "platform/http/tls_trust.h"

#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Reads one request (head and Content-Length body), then writes a canned answer in pieces of
// `pieceSize` bytes, one per event-loop turn, and closes the connection when told to.
class CannedAnswerServer : public QObject {
public:
    CannedAnswerServer(QByteArray answer, qsizetype pieceSize, bool closeAfter)
        : m_answer(std::move(answer)), m_pieceSize(pieceSize), m_closeAfter(closeAfter)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
        });
    }

    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/t").arg(m_server.serverPort()));
    }
    const QByteArray& received() const { return m_received; }

private:
    void onRead(QTcpSocket* socket)
    {
        m_received += socket->readAll();
        const qsizetype end = m_received.indexOf("\r\n\r\n");
        if (m_answering || end < 0)
            return;
        const QByteArray head = m_received.left(end).toLower();
        const qsizetype length = head.indexOf("content-length: ");
        const qint64 bodySize =
            length < 0
                ? 0
                : head.mid(length + 16, head.indexOf('\r', length) - length - 16).toLongLong();
        if (m_received.size() < end + 4 + bodySize)
            return;
        m_answering = true;
        writePiece(socket, 0);
    }

    void writePiece(QTcpSocket* socket, qsizetype from)
    {
        socket->write(m_answer.mid(from, m_pieceSize));
        socket->flush();
        if (from + m_pieceSize < m_answer.size()) {
            QTimer::singleShot(2, socket, [=, this] { writePiece(socket, from + m_pieceSize); });
        } else if (m_closeAfter) {
            socket->disconnectFromHost();
        }
    }

    QTcpServer m_server;
    QByteArray m_answer;
    qsizetype m_pieceSize;
    bool m_closeAfter;
    QByteArray m_received;
    bool m_answering = false;
};

// Takes one connection and reads at most a little of it until drained, so a client stays stuck in
// its TLS handshake or with its body half written; records when the client closes it.
class StallingPeer : public QObject {
public:
    StallingPeer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_socket = m_server.nextPendingConnection();
            m_socket->setParent(this);
            m_socket->setReadBufferSize(64 * 1024);
            connect(m_socket, &QTcpSocket::disconnected, this, [this] { m_closed = true; });
        });
    }

    QUrl url(const QString& scheme) const
    {
        return QUrl(
            QStringLiteral("%1://127.0.0.1:%2/upload").arg(scheme).arg(m_server.serverPort()));
    }
    // Something of the request (its TLS hello, its head) has arrived.
    bool hasHeard() const { return m_socket && m_socket->bytesAvailable() > 0; }
    // Reads everything from now on, which also lets it see the close.
    void drain()
    {
        m_received += m_socket->bytesAvailable();
        m_socket->setReadBufferSize(0);
        connect(m_socket, &QTcpSocket::readyRead, this,
                [this] { m_received += m_socket->readAll().size(); });
        m_received += m_socket->readAll().size();
    }
    bool isClosed() const { return m_closed; }
    qint64 received() const { return m_received; }

private:
    QTcpServer m_server;
    QTcpSocket* m_socket = nullptr;
    bool m_closed = false;
    qint64 m_received = 0;
};

const QByteArray kOkHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";

// A storage peer over TLS that takes every upload, and the test CA that signed its certificate
// (or, untrusted, a self-signed one: under Wine the test CA is in the system's trust store).
struct UploadPeer {
    TestCertificateAuthority ca;
    ScriptedHttpServer server;
    explicit UploadPeer(bool trusted = true)
        : server(trusted ? ca.serverConfiguration() : ca.untrustedServerConfiguration())
    {
        server.setAnswer("/upload", ScriptedAnswer::json("{\"success\":true}"));
    }
};

// An UploadPeer on a thread of its own, so that it answers while the test's thread is blocked.
class UploadPeerOnItsThread {
public:
    UploadPeerOnItsThread()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        run([this](UploadPeer&) {}); // creates it there
    }
    ~UploadPeerOnItsThread()
    {
        QMetaObject::invokeMethod(
            &m_context, [this] { m_peer.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    template <typename Work> void run(Work work)
    {
        QMetaObject::invokeMethod(
            &m_context,
            [this, &work] {
                if (!m_peer)
                    m_peer = std::make_unique<UploadPeer>();
                work(*m_peer);
            },
            Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<UploadPeer> m_peer;
};

} // namespace

class TestHttpOwnConnection : public QObject, private HttpClientFixture {
    Q_OBJECT

public:
    TestHttpOwnConnection() : HttpClientFixture(this) {}

private slots:
    void init() { QVERIFY(startPeers()); }
    void cleanup() { stopPeers(); }

    void answerFraming_data();
    void answerFraming();
    void headerWithALineBreakIsNeverSent();
    void photoArrivesByteForByteOverTls();
    void preparedConnectionCarriesTheUpload_data();
    void preparedConnectionCarriesTheUpload();
    void preparedConnectionShakesHandsWhileTheCallerIsBusy();
    void spentPreparedConnectionIsReplaced_data();
    void spentPreparedConnectionIsReplaced();
    void abandonedUploadClosesItsConnection_data();
    void abandonedUploadClosesItsConnection();

private:
    Outcome upload(const QUrl& url, const HttpHeaders& extra = {}, qsizetype size = 70000);
    // A request without a body that asks for a connection of its own (the capture's way).
    Outcome fetch(const QUrl& url);
};

Outcome TestHttpOwnConnection::upload(const QUrl& url, const HttpHeaders& extra, qsizetype size)
{
    HttpClient client(m_network);
    client.options().uploadOnOwnConnection = true;
    MultipartFormData form;
    form.addFile(QStringLiteral("image"), QStringLiteral("P1.jpg"),
                 QStringLiteral("application/octet-stream"), QByteArray(size, '\xd8'));
    return post(client, url, std::move(form), extra);
}

Outcome TestHttpOwnConnection::fetch(const QUrl& url)
{
    HttpClient client(m_network);
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.ownConnection = true;
    return watchFuture(client.send(std::move(request)), this);
}

void TestHttpOwnConnection::answerFraming_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<bool>("closeAfter");
    QTest::addColumn<QString>("expected"); // "<status> <reason> <body>" or a failure kind

    const QByteArray json = "{\"ok\":true}";
    QTest::newRow("declared length") << kOkHead + "Content-Length: 11\r\n\r\n" + json << 1 << false
                                     << QString::fromLatin1("200 OK json:" + json);
    QTest::newRow("chunked, with extension and trailer")
        << kOkHead + "Transfer-Encoding: chunked\r\n\r\n4;x=y\r\n{\"ok\r\n7\r\n\":true}\r\n0\r\n"
                     "Trailer: t\r\n\r\n"
        << 3 << false << QString::fromLatin1("200 OK json:" + json);
    QTest::newRow("ends with the connection")
        << kOkHead + "\r\n" + json << 5 << true << QString::fromLatin1("200 OK json:" + json);
    QTest::newRow("interim answer first")
        << "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Type: "
           "application/json\r\nContent-Length: 11\r\n\r\n" +
               json
        << 1000 << false << QString::fromLatin1("201 Created json:" + json);
    // More than the socket reads ahead: gathered over many reads into one buffer.
    const QByteArray big = "{\"p\":\"" + QByteArray(600000, 'a') + "\"}";
    QTest::newRow("larger than a read")
        << kOkHead + "Content-Length: " + QByteArray::number(big.size()) + "\r\n\r\n" + big
        << 100000 << false << QString::fromLatin1("200 OK json:" + big);
    QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << 1000 << false
                                << "204 No Content text:";
    QTest::newRow("error status keeps its body")
        << QByteArray("HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/plain\r\n"
                      "Content-Length: 3\r\n\r\nbig")
        << 1000 << false << "bad response";

    QTest::newRow("closed inside the body")
        << kOkHead + "Content-Length: 100\r\n\r\n{\"ok\"" << 1000 << true << "connection error";
    QTest::newRow("closed before the head ends") << kOkHead << 1000 << true << "connection error";
    // Refused on its declared length alone: the server sends no more than the head.
    QTest::newRow("declared larger than the limit") << kOkHead + "Content-Length: 2000000\r\n\r\n"
                                                    << 1000 << false << "other";
    QTest::newRow("declared far larger than memory")
        << kOkHead + "Content-Length: 999999999999999\r\n\r\n"
        << 1000 << false << "other";
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << 1000 << false << "other";
    QTest::newRow("bad chunk size") << kOkHead + "Transfer-Encoding: chunked\r\n\r\nzz\r\n"
                                    << 1000 << false << "other";
    QTest::newRow("bad length") << kOkHead + "Content-Length: -5\r\n\r\n"
                                << 1000 << false << "other";
    // A failure must never be read as a success.
    QTest::newRow("four-digit status")
        << QByteArray("HTTP/1.1 2000 OK\r\nContent-Length: 2\r\n\r\n{}") << 1000 << false
        << "other";
    QTest::newRow("status with a letter")
        << QByteArray("HTTP/1.1 200x\r\nContent-Length: 2\r\n\r\n{}") << 1000 << false << "other";
    // Within the head limit, but more lines than the network manager takes either; read in
    // linear time whatever their number.
    QByteArray manyHeaders = kOkHead;
    for (int i = 0; i < 10000; ++i)
        manyHeaders += QByteArray::number(i, 36).rightJustified(3, '0') + ":\r\n";
    QTest::newRow("ten thousand headers")
        << manyHeaders + "Content-Length: 2\r\n\r\n{}" << 100000 << false << "other";
    // The framing of a chunked body counts against the answer limit (1 MiB) like the body.
    QTest::newRow("endless chunk size")
        << kOkHead + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray(2 << 20, '0') << 64 * 1024
        << false << "other";
    QTest::newRow("endless trailers")
        << kOkHead + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n" +
               QByteArray("T: x\r\n").repeated(300000) + "\r\n"
        << 64 * 1024 << false << "other";
}

void TestHttpOwnConnection::answerFraming()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, pieceSize);
    QFETCH(bool, closeAfter);
    QFETCH(QString, expected);

    // Read alike whether a body went first or not.
    for (const bool withBody : {true, false}) {
        const QString way = withBody ? QStringLiteral("upload: ") : QStringLiteral("no body: ");
        CannedAnswerServer server(answer, pieceSize, closeAfter);
        const Outcome outcome = withBody ? upload(server.url()) : fetch(server.url());
        QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 10000);
        QVERIFY(server.received().startsWith("POST /t HTTP/1.1\r\n"));
        if (outcome->value) {
            const HttpResponse& response = *outcome->value;
            QCOMPARE(way + QStringLiteral("%1 %2 %3")
                               .arg(*response.statusCode)
                               .arg(response.statusMessage, bodyText(response.body)),
                     way + expected);
            continue;
        }
        const std::optional<HttpFailure> failure = outcome->errorAs<HttpFailure>();
        QVERIFY(failure);
        QCOMPARE(way + httpFailureKindName(failure->kind()), way + expected);
        if (failure->kind() == HttpFailureKind::BadResponse) {
            QCOMPARE(failure->response()->statusCode, 413);
            QCOMPARE(bodyText(failure->response()->body), QStringLiteral("text:big"));
        }
    }
}

void TestHttpOwnConnection::headerWithALineBreakIsNeverSent()
{
    CannedAnswerServer server(kOkHead + "Content-Length: 2\r\n\r\n{}", 1000, false);
    const Outcome outcome =
        upload(server.url(), headersFrom({QStringLiteral("x-api-key: k\r\nX-Evil: 1")}));
    QTRY_VERIFY(outcome->ended);
    const std::optional<HttpFailure> failure = outcome->errorAs<HttpFailure>();
    QVERIFY(failure);
    QCOMPARE(failure->kind(), HttpFailureKind::Other);
    QTest::qWait(50);
    QVERIFY(server.received().isEmpty());
}

void TestHttpOwnConnection::photoArrivesByteForByteOverTls()
{
    TestCertificateAuthority ca;
    QVERIFY2(ca.isValid(), qPrintable(ca.errorString()));
    ScriptedHttpServer server(ca.serverConfiguration());
    server.setAnswer("/upload", ScriptedAnswer::json("{\"success\":true}", 201));

    HttpClient client(m_network);
    client.options().uploadOnOwnConnection = true;
    client.options().tlsTrust = std::make_shared<TlsTrust>(ca.caCertificatePath());
    // Bytes that look like HTTP and multipart syntax, several write pieces long.
    QByteArray photo("\xff\xd8\r\n--\r\n\r\n\x00\xff", 11);
    for (int i = 0; photo.size() < 3 * 1024 * 1024; ++i)
        photo += char((unsigned(i) * 7919u) >> 3);
    MultipartFormData form;
    form.addFile(QStringLiteral("image"), QStringLiteral("P2.jpg"),
                 QStringLiteral("application/octet-stream"), photo);
    const QByteArray expectedBody = form.encode();
    const Outcome outcome =
        post(client, server.url("/upload?lager=A%20B", QStringLiteral("localhost")),
             std::move(form), headersFrom({QStringLiteral("Connection: keep-alive")}));
    QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 20000);
    QVERIFY(outcome->value);
    QCOMPARE(outcome->value->statusCode, 201);
    QCOMPARE(bodyText(outcome->value->body), QStringLiteral("json:{\"success\":true}"));

    const RecordedRequest recorded = server.lastRequest();
    QCOMPARE(recorded.target, QByteArray("/upload?lager=A%20B"));
    QCOMPARE(recorded.header("Host"), "localhost:" + QByteArray::number(server.port()));
    QCOMPARE(recorded.headerCount("Connection"), 1);
    QCOMPARE(recorded.header("Connection"), QByteArray("keep-alive"));
    QCOMPARE(recorded.header("Content-Length"), QByteArray::number(expectedBody.size()));
    QVERIFY(recorded.body == expectedBody);
}

void TestHttpOwnConnection::preparedConnectionCarriesTheUpload_data()
{
    QTest::addColumn<bool>("readyFirst");
    QTest::newRow("connected before the upload") << true;
    // Taken over while the name lookup and handshakes are still under way, which the upload's
    // own thread then finishes.
    QTest::newRow("taken mid-handshake") << false;
}

void TestHttpOwnConnection::preparedConnectionCarriesTheUpload()
{
    QFETCH(bool, readyFirst);
    UploadPeer peer;
    QVERIFY2(peer.ca.isValid(), qPrintable(peer.ca.errorString()));
    ScriptedHttpServer& server = peer.server;
    HttpClient client(m_network);
    client.options().uploadOnOwnConnection = true;
    client.options().tlsTrust = std::make_shared<TlsTrust>(peer.ca.caCertificatePath());
    client.options().baseUrl = server.url("/", QStringLiteral("localhost"));

    client.preconnect(QUrl(QStringLiteral("/upload")));
    if (readyFirst) {
        client.preconnect(QUrl(QStringLiteral("/upload"))); // one is on its way already
        // The server accepts a TLS connection once its handshake is through.
        QTRY_COMPARE(server.connectionCount(), 1);
        QVERIFY(server.requests().isEmpty());
    }

    MultipartFormData form;
    form.addFile(QStringLiteral("image"), QStringLiteral("P1.jpg"),
                 QStringLiteral("application/octet-stream"), QByteArray(200000, '\xd8'));
    const QByteArray expectedBody = form.encode();
    const Outcome outcome = post(client, QUrl(QStringLiteral("/upload?lager=7")), std::move(form));
    QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 20000);
    QVERIFY(outcome->value);
    QCOMPARE(outcome->value->statusCode, 200);
    QCOMPARE(server.connectionCount(), 1);
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(server.lastRequest().body == expectedBody);
}

void TestHttpOwnConnection::preparedConnectionShakesHandsWhileTheCallerIsBusy()
{
    UploadPeerOnItsThread peer;
    QUrl url;
    QString caPath;
    peer.run([&](UploadPeer& p) {
        url = p.server.url("/upload", QStringLiteral("localhost"));
        caPath = p.ca.caCertificatePath();
    });
    QVERIFY(!caPath.isEmpty());
    const auto connections = [&peer] {
        int count = 0;
        peer.run([&count](UploadPeer& p) { count = p.server.connectionCount(); });
        return count;
    };
    HttpClient client(m_network);
    client.options().uploadOnOwnConnection = true;
    client.options().tlsTrust = std::make_shared<TlsTrust>(caPath);

    client.preconnect(url);
    // No event loop runs here meanwhile. The server counts a TLS connection once its handshake
    // is through.
    QDeadlineTimer deadline(20000);
    while (connections() == 0 && !deadline.hasExpired())
        QThread::msleep(5);
    QCOMPARE(connections(), 1);

    MultipartFormData form;
    form.addFile(QStringLiteral("image"), QStringLiteral("P1.jpg"),
                 QStringLiteral("application/octet-stream"), QByteArray(70000, '\xd8'));
    const Outcome outcome = post(client, url, std::move(form));
    QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 20000);
    QVERIFY(outcome->value);
    QCOMPARE(outcome->value->statusCode, 200);
    QCOMPARE(connections(), 1);
}

void TestHttpOwnConnection::spentPreparedConnectionIsReplaced_data()
{
    QTest::addColumn<QString>("spent");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<int>("connections");

    // The upload goes out once, on a connection of its own.
    QTest::newRow("closed by the server") << "closed" << true << 2;
    QTest::newRow("waited too long") << "expired" << true << 2;
    // Refused at the handshake, before and again at the upload: never accepted by the server.
    QTest::newRow("certificate not trusted") << "" << false << 0;
}

void TestHttpOwnConnection::spentPreparedConnectionIsReplaced()
{
    QFETCH(QString, spent);
    QFETCH(bool, trusted);
    QFETCH(int, connections);
    UploadPeer peer(trusted);
    QVERIFY2(peer.ca.isValid(), qPrintable(peer.ca.errorString()));
    ScriptedHttpServer& server = peer.server;
    HttpClient client(m_network);
    client.options().uploadOnOwnConnection = true;
    if (trusted)
        client.options().tlsTrust = std::make_shared<TlsTrust>(peer.ca.caCertificatePath());
    client.options().preconnectMaxIdle = std::chrono::milliseconds(spent == "expired" ? 300 : 5000);
    // OpenSSL refuses an untrusted certificate within the handshake; Schannel checks it once the
    // handshake is through, so there the server accepts each refused connection, unused.
    const bool checkedAfterHandshake =
        !trusted && QSslSocket::activeBackend() == QLatin1String("schannel");
    const auto refusals = [&server, checkedAfterHandshake] {
        return checkedAfterHandshake ? server.connectionCount() : server.failedHandshakeCount();
    };
    const QUrl url = server.url("/upload", QStringLiteral("localhost"));

    client.preconnect(url);
    if (trusted) {
        QTRY_COMPARE(server.connectionCount(), 1);
    } else {
        QTRY_COMPARE(refusals(), 1);
    }
    if (spent == "closed")
        server.closeConnections();
    QTest::qWait(spent == "expired" ? 600 : 100);

    MultipartFormData form;
    form.addFile(QStringLiteral("image"), QStringLiteral("P1.jpg"),
                 QStringLiteral("application/octet-stream"), QByteArray(70000, '\xd8'));
    const Outcome outcome = post(client, url, std::move(form));
    QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 20000);
    if (!checkedAfterHandshake)
        QCOMPARE(server.connectionCount(), connections);
    if (trusted) {
        QVERIFY(outcome->value);
        QCOMPARE(outcome->value->statusCode, 200);
        QCOMPARE(server.requests().size(), 1);
    } else {
        const std::optional<HttpFailure> failure = outcome->errorAs<HttpFailure>();
        QVERIFY(failure);
        QCOMPARE(failure->kind(), HttpFailureKind::BadCertificate);
        // The client gives up first; the server sees its half of the handshake fail a moment later.
        QTRY_COMPARE(refusals(), 2);
        QVERIFY(server.requests().isEmpty());
    }
}

void TestHttpOwnConnection::abandonedUploadClosesItsConnection_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("managerDeleted");

    // The peer takes none of the TLS handshake, or a little of the body.
    QTest::newRow("handshake under way, cancelled") << "https" << false;
    QTest::newRow("handshake under way, manager deleted") << "https" << true;
    QTest::newRow("body half written, cancelled") << "http" << false;
    QTest::newRow("body half written, manager deleted") << "http" << true;
}

void TestHttpOwnConnection::abandonedUploadClosesItsConnection()
{
    QFETCH(QString, scheme);
    QFETCH(bool, managerDeleted);
    StallingPeer peer;
    // Far more than the socket buffers on both ends hold.
    constexpr qsizetype kPhoto = 48 * 1024 * 1024;
    auto client = std::make_unique<HttpClient>(m_network);
    client->options().uploadOnOwnConnection = true;
    MultipartFormData form;
    form.addFile(QStringLiteral("image"), QStringLiteral("P1.jpg"),
                 QStringLiteral("application/octet-stream"), QByteArray(kPhoto, '\xd8'));
    QFuture<HttpResponse> future = client->post(peer.url(scheme), std::move(form));
    const Outcome outcome = watchFuture(future, this);
    QTRY_VERIFY_WITH_TIMEOUT(peer.hasHeard(), 10000);
    // Whatever the upload's socket is doing now, it is not waiting for the window's thread.
    QTest::qWait(100);

    if (managerDeleted) {
        client.reset();
        delete m_network;
        m_network = new QNetworkAccessManager(this);
    } else {
        future.cancel();
    }
    QTRY_VERIFY(outcome->ended);
    QVERIFY(outcome->cancelled);
    peer.drain();
    QTRY_VERIFY_WITH_TIMEOUT(peer.isClosed(), 5000);
    QVERIFY(peer.received() < kPhoto);
}

QTEST_MAIN(TestHttpOwnConnection)
#include "tst_http_own_connection.moc"
