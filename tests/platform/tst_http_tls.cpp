// HTTPS against loopback servers with certificates from a test CA made at run time: the
// certificate check, trust in an extra CA, and the phases of a TLS request. Each test's client
// trusts the CA through its own TlsTrust, as the application's clients do; the process-wide
// default configuration never does.

#include "peers/scripted_http_server.h"
#include "peers/test_certificate_authority.h"
#include "platform/http/http_client.h"
#include "platform/http/tls_trust.h"
#include "support/console_capture.h"
#include "support/future_outcome.h"

#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QTemporaryFile>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

class TestHttpTls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void privateCaIsTrustedOnlyThroughTheClient();
    void selfSignedCertificateStaysRefused_data();
    void selfSignedCertificateStaysRefused();
    void sessionTokenStaysOnTheHttpsBaseOrigin();
    void tlsPhases_data();
    void tlsPhases();

private:
    std::shared_ptr<FutureOutcome<HttpResponse>> get(const QUrl& url);

    std::unique_ptr<TestCertificateAuthority> m_ca;
    std::shared_ptr<TlsTrust> m_trust;
    QNetworkAccessManager* m_network = nullptr;
    std::unique_ptr<HttpClient> m_client;
};

void TestHttpTls::initTestCase()
{
    m_ca = std::make_unique<TestCertificateAuthority>();
    QVERIFY2(m_ca->isValid(), qPrintable(m_ca->errorString()));
    m_trust = std::make_shared<TlsTrust>(m_ca->caCertificatePath());
}

void TestHttpTls::init()
{
    m_network = new QNetworkAccessManager(this);
    m_client = std::make_unique<HttpClient>(m_network);
    m_client->options().tlsTrust = m_trust;
}

void TestHttpTls::cleanup()
{
    m_client.reset();
    delete m_network;
}

std::shared_ptr<FutureOutcome<HttpResponse>> TestHttpTls::get(const QUrl& url)
{
    return watchFuture(m_client->get(url), this);
}

void TestHttpTls::privateCaIsTrustedOnlyThroughTheClient()
{
    ScriptedHttpServer server(m_ca->serverConfiguration());
    server.setDefaultAnswer(ScriptedAnswer::json("{\"ok\":true}"));
    // Under Wine the test CA sits in the system's Root store, the only way its Schannel trusts an
    // extra CA: every client trusts it there, so no refusal can be seen.
    const bool trustedBySystem =
        QSslConfiguration::systemCaCertificates().contains(m_ca->caCertificate());
    auto expectRefused = [&] {
        const auto refused = get(server.url("/x"));
        QTRY_VERIFY(refused->ended);
        if (trustedBySystem)
            return;
        const std::optional<HttpFailure> failure = refused->errorAs<HttpFailure>();
        QVERIFY(failure);
        QCOMPARE(failure->kind(), HttpFailureKind::BadCertificate);
    };
    m_client->options().tlsTrust = nullptr;
    expectRefused();

    // The file is read once, at the first HTTPS request, and said to be empty once.
    const QString missing = QStringLiteral("/nonexistent/ca.pem");
    {
        ConsoleCapture console;
        m_client->options().tlsTrust = std::make_shared<TlsTrust>(missing);
        expectRefused();
        expectRefused();
        QCOMPARE(console.lines(),
                 QStringList{QStringLiteral("No CA certificate found in ") + missing});
    }
    QVERIFY(trustedBySystem || server.requests().isEmpty());

    // A file naming the CA twice adds it once.
    QTemporaryFile twice;
    QVERIFY(twice.open());
    const QByteArray pem = m_ca->caCertificate().toPem();
    twice.write(pem + pem);
    twice.close();
    auto trust = std::make_shared<TlsTrust>(twice.fileName());
    QCOMPARE(trust->configuration().caCertificates().count(m_ca->caCertificate()), 1);

    // A fresh port: a connection keeps the trust it was opened with.
    ScriptedHttpServer trusted(m_ca->serverConfiguration());
    trusted.setDefaultAnswer(ScriptedAnswer::json("{\"ok\":true}"));
    m_client->options().tlsTrust = trust;
    for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        const auto accepted = get(trusted.url("/x", host));
        QTRY_VERIFY(accepted->ended);
        QVERIFY2(accepted->value, qPrintable(host));
        QCOMPARE(accepted->value->statusCode, 200);
    }
    QVERIFY(trustedBySystem || !QSslConfiguration::defaultConfiguration().caCertificates().contains(
                                   m_ca->caCertificate()));
}

void TestHttpTls::selfSignedCertificateStaysRefused_data()
{
    QTest::addColumn<bool>("ownConnection");
    QTest::newRow("network manager") << false;
    QTest::newRow("upload on its own connection") << true;
}

void TestHttpTls::selfSignedCertificateStaysRefused()
{
    QFETCH(bool, ownConnection);
    ScriptedHttpServer server(m_ca->untrustedServerConfiguration());
    server.setDefaultAnswer(ScriptedAnswer::json("{}"));
    m_client->options().uploadOnOwnConnection = ownConnection;
    const auto outcome =
        watchFuture(m_client->post(server.url("/x"), HttpRawBody{QByteArray(1000, 'b'),
                                                                 QStringLiteral("image/jpeg")}),
                    this);
    QTRY_VERIFY(outcome->ended);
    const std::optional<HttpFailure> failure = outcome->errorAs<HttpFailure>();
    QVERIFY(failure);
    QCOMPARE(failure->kind(), HttpFailureKind::BadCertificate);
    QVERIFY(!failure->response());
    QVERIFY(server.requests().isEmpty());
}

void TestHttpTls::sessionTokenStaysOnTheHttpsBaseOrigin()
{
    ScriptedHttpServer secure(m_ca->serverConfiguration());
    ScriptedHttpServer plain;
    secure.setDefaultAnswer(ScriptedAnswer::json("{}"));
    plain.setDefaultAnswer(ScriptedAnswer::json("{}"));
    m_client->options().baseUrl = secure.url("/");
    m_client->options().headers.set(QStringLiteral("token"), QStringLiteral("s3cret"));
    m_client->options().baseOriginOnlyHeaders = {QStringLiteral("token")};

    const auto toBase = get(secure.url("/app"));
    QTRY_VERIFY(toBase->ended);
    QVERIFY(toBase->value);
    QCOMPARE(secure.lastRequest().header("token"), QByteArray("s3cret"));

    const auto toPlain = get(plain.url("/camera"));
    QTRY_VERIFY(toPlain->ended);
    QVERIFY(toPlain->value);
    QVERIFY(!plain.lastRequest().hasHeader("token"));
}

void TestHttpTls::tlsPhases_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("ownConnection");

    // The connect time-out ends at the handshake, the send time-out at the body's end.
    QTest::newRow("slow answer") << int(ScriptedAnswer::Behaviour::Answer) << 0 << "ok" << false;
    QTest::newRow("slow answer after a body")
        << int(ScriptedAnswer::Behaviour::Answer) << 100000 << "ok" << false;
    QTest::newRow("slow answer after a body, own connection")
        << int(ScriptedAnswer::Behaviour::Answer) << 100000 << "ok" << true;
    QTest::newRow("no answer") << int(ScriptedAnswer::Behaviour::NeverAnswer) << 0
                               << "receive timeout" << false;
    QTest::newRow("no answer after a body, own connection")
        << int(ScriptedAnswer::Behaviour::NeverAnswer) << 1000 << "receive timeout" << true;
}

void TestHttpTls::tlsPhases()
{
    QFETCH(int, behaviour);
    QFETCH(int, bodySize);
    QFETCH(QString, expected);
    QFETCH(bool, ownConnection);

    ScriptedHttpServer server(m_ca->serverConfiguration());
    ScriptedAnswer answer = ScriptedAnswer::json("{}");
    answer.behaviour = ScriptedAnswer::Behaviour(behaviour);
    answer.delay = 1500ms;
    server.setDefaultAnswer(answer);
    // Room for a TLS handshake and a body on a busy machine (Windows under Wine is slowest), yet
    // each below the answer's delay.
    m_client->options().connectTimeout = 700ms;
    m_client->options().sendTimeout = 700ms;
    m_client->options().receiveTimeout = 4000ms;
    m_client->options().uploadOnOwnConnection = ownConnection;

    HttpBody body;
    if (bodySize > 0)
        body = HttpRawBody{QByteArray(bodySize, 'b'), QStringLiteral("application/octet-stream")};
    const auto outcome = watchFuture(m_client->post(server.url("/t"), std::move(body)), this);
    QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 15000);
    if (expected == QLatin1String("ok")) {
        QVERIFY(outcome->value);
        QCOMPARE(server.lastRequest().body.size(), bodySize);
        return;
    }
    const std::optional<HttpFailure> failure = outcome->errorAs<HttpFailure>();
    QVERIFY(failure);
    QCOMPARE(httpFailureKindName(failure->kind()), expected);
}

QTEST_MAIN(TestHttpTls)
#include "tst_http_tls.moc"
