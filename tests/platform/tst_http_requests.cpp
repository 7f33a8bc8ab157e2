// The HTTP client's requests as a real loopback server receives them: default and per-request
// headers, headers kept to the base origin, relative addresses, redirects that are not
// followed, request bodies and multipart uploads.

#include "http_client_fixture.h"
#include "peers/multipart_form_reader.h"

#include <QtTest>

// The tests set an answer on the loopback server, send a request and compare what the server
// recorded, so they check the bytes on the wire and not the client's own view of them. Recorded
// data is read only after the outcome has ended.
class TestHttpRequests : public QObject, private HttpClientFixture {
    Q_OBJECT
public:
    TestHttpRequests() : HttpClientFixture(this) {}

private slots:
    void init();
    void cleanup();

    void defaultHeaders_data();
    void defaultHeaders();
    void baseOriginOnlyHeadersStayOnTheBaseOrigin();
    void redirectsComeBackAsFailedAnswers_data();
    void redirectsComeBackAsFailedAnswers();
    void relativeAddressesUseTheBaseAddress();
    void requestBodies_data();
    void requestBodies();
    void multipartUploadIsStrictFormDataWithAFreshBoundary();
};

void TestHttpRequests::init()
{
    QVERIFY(startPeers());
}

void TestHttpRequests::cleanup()
{
    stopPeers();
}

// Headers are written as "Name: value"; a bare name such as "token" stands for a header whose
// value is absent. The columns hold the client's defaults, the headers of the one request, then
// what must and must not arrive.
void TestHttpRequests::defaultHeaders_data()
{
    QTest::addColumn<QStringList>("defaults");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QStringList>("expectedSent");
    QTest::addColumn<QStringList>("expectedAbsent");

    QTest::newRow("absent default is not sent")
        << QStringList{"Content-Type: application/json", "token"} << QStringList{}
        << QStringList{"Content-Type: application/json"} << QStringList{"token"};
    QTest::newRow("default with a value is sent")
        << QStringList{"Content-Type: application/json", "token: abc"} << QStringList{}
        << QStringList{"Content-Type: application/json", "token: abc"} << QStringList{};
    // Header names match without regard to letter case, so "content-type" takes the place of
    // "Content-Type" and the default is not sent beside it.
    QTest::newRow("request header replaces a default in another letter case")
        << QStringList{"Content-Type: application/json", "Accept: */*"}
        << QStringList{"content-type: text/plain", "ACCEPT: text/html"}
        << QStringList{"Content-Type: text/plain", "Accept: text/html"} << QStringList{};
    // An absent value in the request is not merely skipped: it removes the default, so this header
    // does not reach the server at all.
    QTest::newRow("request header with absent value switches a default off")
        << QStringList{"X-Mode: a"} << QStringList{"x-mode"} << QStringList{}
        << QStringList{"X-Mode"};
    QTest::newRow("request adds its own header")
        << QStringList{"X-Mode: a"} << QStringList{"Authorization: Basic dTpw"}
        << QStringList{"X-Mode: a", "Authorization: Basic dTpw"} << QStringList{};
}

void TestHttpRequests::defaultHeaders()
{
    QFETCH(QStringList, defaults);
    QFETCH(QStringList, extra);
    QFETCH(QStringList, expectedSent);
    QFETCH(QStringList, expectedAbsent);

    m_server->setAnswer("/h", ScriptedAnswer::json("{}"));
    HttpClient client(m_network);
    client.options().headers = headersFrom(defaults);
    const Outcome outcome = post(client, m_server->url("/h"), {}, headersFrom(extra));
    QTRY_VERIFY(outcome->ended);
    QVERIFY(outcome->value);

    const RecordedRequest recorded = m_server->lastRequest();
    for (const QString& header : expectedSent) {
        // Splits at the first ": " only: "token: abc" gives the name token and the value abc, and
        // a value that itself contained ": " would stay whole.
        const QByteArray name = header.section(": ", 0, 0).toLatin1();
        // A count of one catches a default sent along with its replacement, which comparing the
        // value alone might miss.
        QCOMPARE(recorded.headerCount(name), 1);
        QCOMPARE(recorded.header(name), header.section(": ", 1).toLatin1());
    }
    for (const QString& name : expectedAbsent)
        QVERIFY2(!recorded.hasHeader(name.toLatin1()), qPrintable(name));
}

void TestHttpRequests::baseOriginOnlyHeadersStayOnTheBaseOrigin()
{
    // A second server listens on its own port, which makes it another origin although it runs on
    // the same machine.
    ScriptedHttpServer other;
    for (ScriptedHttpServer* server : {m_server, &other})
        server->setDefaultAnswer(ScriptedAnswer::json("{}"));
    HttpClient client(m_network);
    client.options().baseUrl = m_server->url("/");
    client.options().headers = headersFrom({"Content-Type: application/json", "token: s3cret"});
    // Listed in capitals while the header is set as "token", so the list has to match names
    // without regard to case.
    client.options().baseOriginOnlyHeaders = {QStringLiteral("TOKEN")};

    struct Case {
        QUrl url;
        ScriptedHttpServer* server;
        bool tokenExpected;
    };
    // The base address is the first server's. An origin is scheme, host and port together, so the
    // last case counts as foreign even though "localhost" leads to the very same server: hosts are
    // compared as written, not by where they resolve.
    const QList<Case> cases = {
        {m_server->url("/a"), m_server, true},
        {other.url("/b"), &other, false},                    // another port
        {m_server->url("/c", "localhost"), m_server, false}, // another host name
    };
    for (const Case& c : cases) {
        const Outcome outcome = post(client, c.url);
        QTRY_VERIFY(outcome->ended);
        QVERIFY(outcome->value);
        // Read from the server the case was sent to, since each keeps its own record.
        const RecordedRequest recorded = c.server->lastRequest();
        QCOMPARE(recorded.hasHeader("token"), c.tokenExpected);
        // Only the listed header is held back.
        QCOMPARE(recorded.header("Content-Type"), QByteArray("application/json"));
    }
}

void TestHttpRequests::redirectsComeBackAsFailedAnswers_data()
{
    QTest::addColumn<int>("status");
    // Each status becomes a row named after its number, so a failure shows which redirect was
    // followed or misreported.
    for (int status : {301, 302, 303, 307, 308})
        QTest::addRow("%d", status) << status;
}

// Following would resend the headers (and for 307/308 the body) to wherever the answer
// points; the caller gets the redirect as a bad response instead, its target attached.
void TestHttpRequests::redirectsComeBackAsFailedAnswers()
{
    QFETCH(int, status);
    ScriptedHttpServer other;
    other.setDefaultAnswer(ScriptedAnswer::json("{}"));
    ScriptedAnswer redirect = ScriptedAnswer::text("", status);
    // The target is an absolute address on the other server, so a followed redirect would leave a
    // request there.
    redirect.headers = {{"Location", other.url("/elsewhere").toEncoded()}};
    m_server->setAnswer("/moved", redirect);

    HttpClient client(m_network);
    client.options().headers = headersFrom({"x-api-key: k3y"});
    const Outcome outcome = post(client, m_server->url("/moved"));
    QTRY_VERIFY(outcome->ended);
    const auto failure = outcome->errorAs<HttpFailure>();
    QVERIFY(failure);
    QCOMPARE(failure->kind(), HttpFailureKind::BadResponse);
    QCOMPARE(failure->statusCode(), std::optional<int>(status));
    // The target has to survive in the failure's response, since that is where a caller can learn
    // where the redirect pointed.
    QCOMPARE(failure->response()->redirectTarget, std::optional<QUrl>(other.url("/elsewhere")));
    // A request that must not happen cannot be waited for, so a wrongly followed redirect gets 100
    // ms to arrive before the check.
    QTest::qWait(100);
    QVERIFY(other.requests().isEmpty());
}

void TestHttpRequests::relativeAddressesUseTheBaseAddress()
{
    m_server->setAnswer("/api/items", ScriptedAnswer::json("[]"));
    HttpClient client(m_network);
    // The trailing slash matters: in standard URL resolution the last path segment of the base is
    // replaced, so "items?x=1" on "/api/" gives "/api/items?x=1", while on "/api" it would give
    // "/items?x=1".
    client.options().baseUrl = m_server->url("/api/");
    const Outcome outcome = watchFuture(client.get(QUrl("items?x=1")), this);
    QTRY_VERIFY(outcome->ended);
    QVERIFY(outcome->value);
    QCOMPARE(m_server->lastRequest().target, QByteArray("/api/items?x=1"));
}

// The kind selects the body that requestBodies() builds; the other columns hold the client's
// default headers and the exact bytes and content type the server must see.
void TestHttpRequests::requestBodies_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("defaults");
    QTest::addColumn<QByteArray>("expectedBody");
    QTest::addColumn<QByteArray>("expectedContentType");

    QTest::newRow("json object, compact UTF-8, type inferred")
        << "json" << QStringList{} << QByteArray("{\"user_id\":\"7\",\"name\":\"J\xc3\xb6rg\"}")
        << QByteArray("application/json");
    // The type inferred for JSON is only a fallback: a default content type set on the client wins
    // over it.
    QTest::newRow("json body keeps a default content type")
        << "json" << QStringList{"Content-Type: application/vnd.k+json"}
        << QByteArray("{\"user_id\":\"7\",\"name\":\"J\xc3\xb6rg\"}")
        << QByteArray("application/vnd.k+json");
    // A raw body is the opposite case, where the type that comes with the body replaces the
    // client's default.
    QTest::newRow("raw bytes with their own type")
        << "raw" << QStringList{"Content-Type: application/json"} << QByteArray("a\x00b\r\n", 5)
        << QByteArray("application/pdf");
    QTest::newRow("no body sends an empty length")
        << "none" << QStringList{"Content-Type: application/json"} << QByteArray()
        << QByteArray("application/json");
}

void TestHttpRequests::requestBodies()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, defaults);
    QFETCH(QByteArray, expectedBody);
    QFETCH(QByteArray, expectedContentType);

    m_server->setAnswer("/b", ScriptedAnswer::json("{}"));
    HttpClient client(m_network);
    client.options().headers = headersFrom(defaults);
    // Left as constructed for the "none" rows, which is how a request without a body is expressed.
    HttpBody body;
    // Boost.JSON turns a list of pairs that each begin with a string into an object and keeps
    // their order, so the serialized text can be compared byte for byte.
    if (kind == "json")
        body = boost::json::value{{"user_id", "7"}, {"name", "J\xc3\xb6rg"}};
    else if (kind == "raw")
        body = HttpRawBody{expectedBody, QStringLiteral("application/pdf")};
    const Outcome outcome = post(client, m_server->url("/b"), body);
    QTRY_VERIFY(outcome->ended);
    QVERIFY(outcome->value);

    const RecordedRequest recorded = m_server->lastRequest();
    QCOMPARE(recorded.method, QByteArray("POST"));
    QCOMPARE(recorded.body, expectedBody);
    QCOMPARE(recorded.headerCount("Content-Length"), 1);
    // The length counts bytes, not characters: the JSON row has 29 characters but sends 30 bytes,
    // because the "ö" takes two in UTF-8. Without a body the header must still be there, with the
    // value 0.
    QCOMPARE(recorded.header("Content-Length"), QByteArray::number(expectedBody.size()));
    QCOMPARE(recorded.headerCount("Content-Type"), 1);
    QCOMPARE(recorded.header("Content-Type"), expectedContentType);
}

// Sends the same photo twice through one client and parses what arrived, so that both the framing
// of the form and the change of boundary between uploads are checked.
void TestHttpRequests::multipartUploadIsStrictFormDataWithAFreshBoundary()
{
    m_server->setAnswer("/upload", ScriptedAnswer::json("{}", 201));
    HttpClient client(m_network);
    // The storage client's defaults: the bare multipart type must give way to the boundary.
    client.options().headers = headersFrom({"Content-Type: multipart/form-data", "Accept: */*",
                                            "Connection: keep-alive", "x-api-key: k"});
    // Bytes that look like HTTP and multipart syntax must pass untouched.
    QByteArray photo("\xff\xd8\r\n--\r\n\r\n\x00\xff", 11);
    // The filler makes the part 70011 bytes long, so the test also covers a body well beyond a few
    // short lines.
    photo += QByteArray(70000, 'x');

    QList<QByteArray> boundaries;
    // A form is built anew in each round, because post() takes it over by move.
    for (int round = 0; round < 2; ++round) {
        MultipartFormData form;
        form.addFile(QStringLiteral("image"), QStringLiteral("P3.jpg"),
                     QStringLiteral("application/octet-stream"), photo);
        const Outcome outcome =
            post(client, m_server->url("/upload?lager=A%20B%26C"), std::move(form));
        QTRY_VERIFY(outcome->ended);
        QVERIFY(outcome->value);
        QCOMPARE(outcome->value->statusCode, 201);

        const RecordedRequest recorded = m_server->lastRequest();
        // The query must arrive still encoded as it was given. Decoding %26 to "&" on the way
        // would cut the value "A B&C" in two and start another parameter.
        QCOMPARE(recorded.target, QByteArray("/upload?lager=A%20B%26C"));
        // One header only: the bare default type, which names no boundary, must not be sent next
        // to the full one.
        QCOMPARE(recorded.headerCount("Content-Type"), 1);
        const QByteArray contentType = recorded.header("Content-Type");
        QVERIFY2(contentType.startsWith("multipart/form-data; boundary="), contentType);
        // The boundary has to be written without quotes, a form that multipart syntax permits only
        // if its characters need no quoting.
        QVERIFY2(!contentType.contains('"'), contentType);
        QCOMPARE(recorded.header("Content-Length"), QByteArray::number(recorded.body.size()));
        QCOMPARE(recorded.header("x-api-key"), QByteArray("k"));
        // The client's defaults already name this header, so the count shows that it is not sent a
        // second time by the network layer.
        QCOMPARE(recorded.headerCount("Connection"), 1);

        // The reader takes the boundary from the recorded header and not from the form, so a
        // header and body that disagree fail here.
        const MultipartFormReader::Result parsed =
            MultipartFormReader::read(contentType, recorded.body);
        QVERIFY2(parsed.ok, qPrintable(parsed.error));
        QCOMPARE(parsed.parts.size(), 1);
        const FormPart& part = parsed.parts.constFirst();
        QCOMPARE(part.name, QStringLiteral("image"));
        QCOMPARE(part.fileName, std::optional<QString>("P3.jpg"));
        QCOMPARE(part.contentType, QByteArray("application/octet-stream"));
        // The sizes are compared first, so a truncated or padded part is reported as two numbers
        // before the contents are compared.
        QCOMPARE(part.content.size(), photo.size());
        QCOMPARE(part.content, photo);
        boundaries.append(parsed.boundary);
    }
    // A boundary fixed per client would pass every check inside the loop; only comparing the two
    // rounds reveals it.
    QVERIFY(boundaries.at(0) != boundaries.at(1));
}

QTEST_MAIN(TestHttpRequests)
#include "tst_http_requests.moc"
