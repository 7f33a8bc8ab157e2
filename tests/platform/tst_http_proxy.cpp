// Requests through an HTTP proxy set as on a workstation behind one: https_proxy in the
// environment, which Qt's system proxy configuration reads for each address (with libproxy on
// Linux, the system's settings on Windows). The storage server's name is one only the proxy
// resolves, so an answer proves the proxy carried the request; TLS stays end to end and the
// server's certificate is still checked.

#include "http_client_fixture.h"
#include "peers/certificate_maker.h"
#include "peers/connect_proxy.h"
#include "platform/http/tls_trust.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kStorageName = QStringLiteral("storage.korvane.test");

// A test CA, a certificate it signed for kStorageName and a self-signed one for the same name.
class NamedCertificates {
public:
    // Everything is made in the constructor: first the CA, then the two certificates for the
    // storage name. A failed step ends it early, so read errorString() before calling server().
    NamedCertificates()
    {
        const CertificateMaker maker(m_dir.path());
        if (auto error = maker.makeCaAndServer(
                {QStringLiteral("/CN=Korvane Test CA"), QStringLiteral("/CN=localhost")}, 2, 2)) {
            m_error = *error;
            return;
        }
        // Both certificates carry the same name in the subject and in subjectAltName. The
        // self-signed one is therefore turned down for its issuer, not for a host name that does
        // not match.
        const QString subject = QStringLiteral("/CN=") + kStorageName;
        const QString names = QStringLiteral("subjectAltName=DNS:") + kStorageName;
        // The -nodes option leaves the private keys unencrypted, so they can be loaded without a
        // passphrase.
        const QStringList newKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                 "-nodes"};
        // The signing step takes its extensions from section [e] of this file, because "openssl
        // x509 -req" does not by default copy what a signing request asks for.
        QFile extensions(path("named.cnf"));
        if (!extensions.open(QIODevice::WriteOnly) ||
            extensions.write("[e]\nbasicConstraints=critical,CA:FALSE\nextendedKeyUsage="
                             "serverAuth\n" +
                             names.toLatin1() + "\n") < 0) {
            m_error = QStringLiteral("cannot write the extensions");
            return;
        }
        // Closing flushes the buffered text to disk; openssl could otherwise read an empty file.
        extensions.close();
        // The order matters for the first two steps: the signing step reads the named.csr that the
        // step before it writes. The self-signed certificate depends on neither.
        for (const QStringList& step :
             {QStringList{"req", "-new"} + newKey +
                  QStringList{"-keyout", "named-key.pem", "-out", "named.csr", "-subj", subject},
              QStringList{"x509", "-req", "-in", "named.csr", "-CA", CertificateMaker::caFile,
                          "-CAkey", CertificateMaker::caKeyFile, "-set_serial", "0x5eed", "-days",
                          "2", "-extfile", "named.cnf", "-extensions", "e", "-out", "named.pem"},
              QStringList{"req", "-x509"} + newKey +
                  QStringList{"-keyout", "self-key.pem", "-out", "self.pem", "-days", "2", "-subj",
                              subject, "-addext", names}}) {
            QProcess openssl;
            // The steps use bare file names, which resolve inside the temporary directory.
            openssl.setWorkingDirectory(m_dir.path());
            openssl.start(QStandardPaths::findExecutable(QStringLiteral("openssl")), step);
            // waitForFinished() also returns false when the process could not start, so the exit
            // code is looked at only after a run that ended within the minute.
            if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
                m_error = QString::fromLocal8Bit(openssl.readAllStandardError());
                return;
            }
        }
    }

    QString errorString() const { return m_error; }
    QString caPath() const { return path(CertificateMaker::caFile); }
    // True picks named.pem with named-key.pem, signed by the test CA; false picks self.pem with
    // self-key.pem, which nothing in caPath() vouches for.
    QSslConfiguration server(bool trusted) const
    {
        const QString name = trusted ? QStringLiteral("named") : QStringLiteral("self");
        return CertificateMaker::serverConfiguration(
            CertificateMaker::loadCertificate(path(name + QStringLiteral(".pem"))),
            CertificateMaker::loadKey(path(name + QStringLiteral("-key.pem"))));
    }

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Removes the directory and its files when destroyed, so paths from caPath() are good only
    // while this object lives.
    QTemporaryDir m_dir;
    QString m_error;
};

} // namespace

// The certificates and the proxy are members and serve all rows, while init() and cleanup() start
// and stop the fixture's peers around each row. Anything the proxy records therefore adds up from
// row to row.
class TestHttpProxy : public QObject, private HttpClientFixture {
    Q_OBJECT

public:
    TestHttpProxy() : HttpClientFixture(this) {}

private slots:
    void initTestCase();
    void init() { QVERIFY(startPeers()); }
    void cleanup() { stopPeers(); }

    void uploadGoesThroughTheProxy_data();
    void uploadGoesThroughTheProxy();

private:
    NamedCertificates m_certificates;
    ConnectProxy m_proxy;
};

void TestHttpProxy::initTestCase()
{
    QVERIFY2(m_certificates.errorString().isEmpty(), qPrintable(m_certificates.errorString()));
    QVERIFY(m_proxy.isListening());
    m_proxy.addRoute(kStorageName.toLatin1());
    // Set before the first proxy query, as a login shell sets it for the application.
    qputenv("https_proxy", m_proxy.url());
    // An inherited exemption list could match the storage name and send the request past the
    // proxy, so both spellings are cleared.
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
}

void TestHttpProxy::uploadGoesThroughTheProxy_data()
{
    // ownConnection sets the client's uploadOnOwnConnection option, prepared adds a preconnect()
    // before the upload, and trusted selects the server's certificate and with it the expected
    // ending.
    QTest::addColumn<bool>("ownConnection");
    QTest::addColumn<bool>("prepared");
    QTest::addColumn<bool>("trusted");

    QTest::newRow("network manager") << false << false << true;
    QTest::newRow("own connection") << true << false << true;
    QTest::newRow("own connection, prepared") << true << true << true;
    QTest::newRow("own connection, certificate not trusted") << true << false << false;
    QTest::newRow("own connection, prepared, certificate not trusted") << true << true << false;
}

void TestHttpProxy::uploadGoesThroughTheProxy()
{
    QFETCH(bool, ownConnection);
    QFETCH(bool, prepared);
    QFETCH(bool, trusted);

    ScriptedHttpServer server(m_certificates.server(trusted));
    server.setAnswer("/upload", ScriptedAnswer::json("{\"success\":true}"));
    // The proxy keeps the tunnels of earlier rows, so their number is noted here and skipped
    // later: with 2 recorded before and 3 afterwards, mid(2) leaves the one this row opened.
    const QList<ConnectProxy::Tunnel> before = m_proxy.tunnels();
    HttpClient client(m_network);
    client.options().uploadOnOwnConnection = ownConnection;
    // The client trusts the test CA through this file, so the same setting accepts the signed
    // certificate and rejects the self-signed one.
    client.options().tlsTrust = std::make_shared<TlsTrust>(m_certificates.caPath());
    const QUrl url = server.url(QStringLiteral("/upload"), kStorageName);
    // Preparation has to finish before the upload starts, or the row would not show how an upload
    // treats a connection that is already open or has already failed.
    if (prepared) {
        client.preconnect(url);
        if (trusted) {
            QTRY_COMPARE(server.connectionCount(), 1);
        } else {
            QTRY_COMPARE(server.failedHandshakeCount(), 1);
        }
    }

    MultipartFormData form;
    form.addFile(QStringLiteral("image"), QStringLiteral("P1.jpg"),
                 QStringLiteral("application/octet-stream"), QByteArray(300000, '\xd8'));
    // Encoded before the form is moved into post(), since the moved form can no longer be relied
    // on. The comparison with the received body needs encode() to give the same bytes, boundary
    // included, when the client sends it.
    const QByteArray expectedBody = form.encode();
    const Outcome outcome = post(client, url, std::move(form));
    QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 20000);

    // Each new tunnel must ask for the name and port, such as storage.korvane.test:40123 for a
    // server on port 40123, and not for a loopback address.
    const QList<ConnectProxy::Tunnel> tunnels = m_proxy.tunnels().mid(before.size());
    QVERIFY(!tunnels.isEmpty());
    for (const ConnectProxy::Tunnel& tunnel : tunnels)
        QCOMPARE(tunnel.target, kStorageName.toLatin1() + ':' + QByteArray::number(server.port()));
    if (!trusted) {
        const std::optional<HttpFailure> failure = outcome->errorAs<HttpFailure>();
        QVERIFY(failure);
        QCOMPARE(failure->kind(), HttpFailureKind::BadCertificate);
        // The handshake fails before any HTTP is exchanged, so neither headers nor photo bytes may
        // have reached the server.
        QVERIFY(server.requests().isEmpty());
        return;
    }
    QVERIFY(outcome->value);
    QCOMPARE(outcome->value->statusCode, 200);
    QCOMPARE(bodyText(outcome->value->body), QStringLiteral("json:{\"success\":true}"));
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(server.lastRequest().body == expectedBody);
    // The prepared connection carried the upload: one tunnel, one connection.
    QCOMPARE(tunnels.size(), 1);
    QCOMPARE(server.connectionCount(), 1);
    // Request headers and TLS records come on top of the body, so a tunnel that carried the whole
    // upload has passed more bytes than the body holds.
    QVERIFY(tunnels.first().bytesUp > expectedBody.size());
}

QTEST_MAIN(TestHttpProxy)
#include "tst_http_proxy.moc"
