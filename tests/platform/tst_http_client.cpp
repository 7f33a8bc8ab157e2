// The HTTP client against a real loopback server: headers, bodies, decoding, status checks,
// interceptors and the lifetime of requests.

#include "peers/multipart_form_reader.h"
#include "peers/scripted_http_server.h"
#include "platform/errors/format_exception.h"
#include "platform/errors/state_error.h"
#include "platform/http/http_client.h"
#include "platform/http/http_exchange.h"
#include "support/future_outcome.h"

#include <QNetworkAccessManager>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace {

using Outcome = std::shared_ptr<FutureOutcome<HttpResponse>>;

// "Name: value" sets a header, a bare "Name" sets it with an absent value.
HttpHeaders headersFrom(const QStringList& specs)
{
    HttpHeaders headers;
    for (const QString& spec : specs) {
        const qsizetype colon = spec.indexOf(QLatin1String(": "));
        if (colon < 0)
            headers.set(spec, std::nullopt);
        else
            headers.set(spec.left(colon), spec.mid(colon + 2));
    }
    return headers;
}

// Turns the decoded body into one comparable text. The prefix keeps forms apart that would
// otherwise print alike: a JSON number 1 gives "json:1", the text "1" gives "text:1". Any
// alternative other than these two, such as an empty answer declared as JSON, gives "none".
QString bodyText(const HttpResponseBody& body)
{
    if (const auto* json = std::get_if<boost::json::value>(&body))
        return QStringLiteral("json:") + QString::fromStdString(boost::json::serialize(*json));
    if (const auto* text = std::get_if<QString>(&body))
        return QStringLiteral("text:") + *text;
    return QStringLiteral("none");
}

// Writes each hook call into a shared journal and optionally decides in one hook.
class JournalInterceptor : public HttpInterceptor {
public:
    // Hook names the place where an interceptor steps in, Decision what it does there. Hook::None
    // matches no hook call, so such an interceptor just writes the journal.
    enum class Hook { None, Request, Response, Error };
    enum class Decision { Next, Resolve, Reject, Abandon };

    // With the defaults the interceptor watches without deciding. The journal is shared because
    // the client owns the interceptors while the test reads the entries, in one test after the
    // client is gone.
    JournalInterceptor(QString name, std::shared_ptr<QStringList> journal,
                       Hook decideIn = Hook::None, Decision decision = Decision::Next)
        : m_name(std::move(name)), m_journal(std::move(journal)), m_decideIn(decideIn),
          m_decision(decision)
    {
    }

    // Notes the content type as this hook finds it, which shows what ran before it, then stamps a
    // header whose name carries the interceptor's own. Both happen before any decision, so the
    // entry is there even if the request is resolved, rejected or abandoned here.
    void onRequest(HttpRequest& request, InterceptorHandler& handler) override
    {
        m_journal->append(m_name + QStringLiteral(".request ") +
                          request.headers.value(QStringLiteral("Content-Type")).value_or("-"));
        request.headers.set(QStringLiteral("X-Seen-By-") + m_name, QStringLiteral("yes"));
        decide(Hook::Request, handler, request, std::nullopt);
    }

    void onResponse(HttpResponse& response, InterceptorHandler& handler) override
    {
        m_journal->append(m_name + QStringLiteral(".response"));
        decide(Hook::Response, handler, response.request, response);
    }

    void onError(HttpFailure& failure, InterceptorHandler& handler) override
    {
        m_journal->append(m_name + QStringLiteral(".error ") + httpFailureKindName(failure.kind()));
        decide(Hook::Error, handler, failure.request(), failure.response());
    }

private:
    // Common end of the three hooks. In a hook other than the chosen one it returns without
    // touching the handler, and the exchange goes on to the next interceptor as if next had been
    // called. The response is optional because the request hook has none to give.
    void decide(Hook hook, InterceptorHandler& handler, const HttpRequest& request,
                const std::optional<HttpResponse>& response)
    {
        if (hook != m_decideIn)
            return;
        switch (m_decision) {
        case Decision::Next:
            handler.next();
            break;
        // Status 299 is one the scripted server is not asked for in these tests, so a value with
        // it can only come from here.
        case Decision::Resolve: {
            HttpResponse made;
            made.statusCode = 299;
            made.body = QStringLiteral("made by ") + m_name;
            made.request = request;
            handler.resolve(made);
            break;
        }
        // The message carries the interceptor's name, and a response already received goes into
        // the new failure instead of being lost.
        case Decision::Reject:
            handler.reject(HttpFailure(HttpFailureKind::Other, request,
                                       QStringLiteral("rejected by ") + m_name, response));
            break;
        // Ends the request without value or error; the caller sees it as cancelled.
        case Decision::Abandon:
            handler.abandon();
            break;
        }
    }

    QString m_name;
    std::shared_ptr<QStringList> m_journal;
    Hook m_decideIn;
    Decision m_decision;
};

} // namespace

// Gives every data row its own network manager and server. The helpers wrap the client's future
// into an outcome that a test polls while the event loop runs; the running exchanges can be
// counted as children of the manager.
class TestHttpClient : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaultHeaders_data();
    void defaultHeaders();
    void baseOriginOnlyHeadersStayOnTheBaseOrigin();
    void redirectsComeBackAsFailedAnswers_data();
    void redirectsComeBackAsFailedAnswers();
    void answerSizeLimit_data();
    void answerSizeLimit();
    void relativeAddressesUseTheBaseAddress();
    void requestBodies_data();
    void requestBodies();
    void multipartUploadIsStrictFormDataWithAFreshBoundary();
    void decodesByContentType_data();
    void decodesByContentType();
    void malformedJson_data();
    void malformedJson();
    void statusRange_data();
    void statusRange();
    void interceptorsRunInOrder();
    void interceptorDecisions_data();
    void interceptorDecisions();
    void largeJsonIsDecodedOffTheUiThread_data();
    void largeJsonIsDecodedOffTheUiThread();
    void droppedClientDoesNotDisturbARunningRequest();
    void callerCancelEndsTheRequestAsCancelled();
    void missingNetworkManagerFailsAtOnce();
    void networkManagerGoneCancelsTheCaller();
    void networkManagerGoneDuringOffThreadDecode();

private:
    Outcome send(HttpClient& client, HttpRequest request)
    {
        return watchFuture(client.send(std::move(request)), this);
    }
    Outcome post(HttpClient& client, const QUrl& url, HttpBody body = {},
                 const HttpHeaders& extra = {})
    {
        return watchFuture(client.post(url, std::move(body), extra), this);
    }
    // A running exchange is a direct child of the network manager, so counting those children
    // shows whether finished requests have been cleared away. It needs a live manager: tests that
    // delete theirs must not call it afterwards.
    int exchangesAlive() const
    {
        return m_network->findChildren<HttpExchange*>(Qt::FindDirectChildrenOnly).size();
    }

    // Both are made in init and deleted in cleanup; their parent is a second owner should cleanup
    // not run. A test that deletes the manager itself must set this to null.
    QNetworkAccessManager* m_network = nullptr;
    ScriptedHttpServer* m_server = nullptr;
};

void TestHttpClient::init()
{
    m_network = new QNetworkAccessManager(this);
    m_server = new ScriptedHttpServer(this);
    QVERIFY(m_server->isListening());
}

void TestHttpClient::cleanup()
{
    // Deleting null does nothing, which the tests that remove the manager themselves rely on.
    // Otherwise the manager goes first, taking its remaining exchanges along while the server
    // still exists.
    delete m_network;
    delete m_server;
}

void TestHttpClient::defaultHeaders_data()
{
    QTest::addColumn<QStringList>("defaults");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QStringList>("expectedSent");
    QTest::addColumn<QStringList>("expectedAbsent");

    // A default without a value stays in the options but must not turn into an empty header on the
    // wire.
    QTest::newRow("absent default is not sent")
        << QStringList{"Content-Type: application/json", "token"} << QStringList{}
        << QStringList{"Content-Type: application/json"} << QStringList{"token"};
    QTest::newRow("default with a value is sent")
        << QStringList{"Content-Type: application/json", "token: abc"} << QStringList{}
        << QStringList{"Content-Type: application/json", "token: abc"} << QStringList{};
    // The names differ from the defaults only in letter case, and each must replace its default
    // rather than join it.
    QTest::newRow("request header replaces a default in another letter case")
        << QStringList{"Content-Type: application/json", "Accept: */*"}
        << QStringList{"content-type: text/plain", "ACCEPT: text/html"}
        << QStringList{"Content-Type: text/plain", "Accept: text/html"} << QStringList{};
    // An absent value is more than nothing given: it takes the default X-Mode out for this
    // request.
    QTest::newRow("request header with absent value switches a default off")
        << QStringList{"X-Mode: a"} << QStringList{"x-mode"} << QStringList{}
        << QStringList{"X-Mode"};
    QTest::newRow("request adds its own header")
        << QStringList{"X-Mode: a"} << QStringList{"Authorization: Basic dTpw"}
        << QStringList{"X-Mode: a", "Authorization: Basic dTpw"} << QStringList{};
}

void TestHttpClient::defaultHeaders()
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
        const QByteArray name = header.section(": ", 0, 0).toLatin1();
        // Exactly one copy proves that default and request header were merged, not both sent.
        QCOMPARE(recorded.headerCount(name), 1);
        QCOMPARE(recorded.header(name), header.section(": ", 1).toLatin1());
    }
    for (const QString& name : expectedAbsent)
        QVERIFY2(!recorded.hasHeader(name.toLatin1()), qPrintable(name));
}

void TestHttpClient::baseOriginOnlyHeadersStayOnTheBaseOrigin()
{
    // A second server on the same host has its own port and thus another origin.
    ScriptedHttpServer other;
    for (ScriptedHttpServer* server : {m_server, &other})
        server->setDefaultAnswer(ScriptedAnswer::json("{}"));
    HttpClient client(m_network);
    client.options().baseUrl = m_server->url("/");
    client.options().headers = headersFrom({"Content-Type: application/json", "token: s3cret"});
    // The list says TOKEN, the header is called token: the match has to ignore letter case.
    client.options().baseOriginOnlyHeaders = {QStringLiteral("TOKEN")};

    struct Case {
        QUrl url;
        ScriptedHttpServer* server;
        bool tokenExpected;
    };
    const QList<Case> cases = {
        {m_server->url("/a"), m_server, true},
        {other.url("/b"), &other, false},                    // another port
        {m_server->url("/c", "localhost"), m_server, false}, // another host name
    };
    // All three requests must succeed, so a missing token is known to be held back and not lost
    // with a failed request. localhost reaches the same server as the first case, which shows that
    // the host name as written decides, not the machine behind it.
    for (const Case& c : cases) {
        const Outcome outcome = post(client, c.url);
        QTRY_VERIFY(outcome->ended);
        QVERIFY(outcome->value);
        const RecordedRequest recorded = c.server->lastRequest();
        QCOMPARE(recorded.hasHeader("token"), c.tokenExpected);
        // Only the listed header is held back.
        QCOMPARE(recorded.header("Content-Type"), QByteArray("application/json"));
    }
}

void TestHttpClient::redirectsComeBackAsFailedAnswers_data()
{
    QTest::addColumn<int>("status");
    for (int status : {301, 302, 303, 307, 308})
        QTest::addRow("%d", status) << status;
}

// Following would resend the headers (and for 307/308 the body) to wherever the answer
// points; the caller gets the redirect as a bad response instead, its target attached.
void TestHttpClient::redirectsComeBackAsFailedAnswers()
{
    QFETCH(int, status);
    ScriptedHttpServer other;
    // The target would answer with success, so a client that followed the redirect would end with
    // a value.
    other.setDefaultAnswer(ScriptedAnswer::json("{}"));
    ScriptedAnswer redirect = ScriptedAnswer::text("", status);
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
    QCOMPARE(failure->response()->redirectTarget, std::optional<QUrl>(other.url("/elsewhere")));
    // A request sent on by mistake might arrive after the outcome; 100 ms give it time to show up
    // in the other server's record.
    QTest::qWait(100);
    QVERIFY(other.requests().isEmpty());
}

void TestHttpClient::answerSizeLimit_data()
{
    QTest::addColumn<int>("clientLimit");
    QTest::addColumn<int>("requestLimit"); // 0: none of its own
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<bool>("declared");
    QTest::addColumn<bool>("stalls"); // sends only the head: only the declared length can tell
    QTest::addColumn<bool>("accepted");

    // 64 KiB. Of the refused rows one is known by its declared 65537 bytes, the two others declare
    // nothing and must be counted while they stream in, one against the client's limit and one
    // against the request's.
    const int limit = 64 * 1024;
    QTest::newRow("at the limit") << limit << 0 << limit << true << false << true;
    QTest::newRow("declared above the limit") << limit << 0 << limit + 1 << true << true << false;
    QTest::newRow("streamed above the limit") << limit << 0 << 4 * limit << false << false << false;
    QTest::newRow("request's own larger limit")
        << limit << 4 * limit << 2 * limit << true << false << true;
    QTest::newRow("request's own smaller limit")
        << 4 * limit << limit << 2 * limit << false << false << false;
}

void TestHttpClient::answerSizeLimit()
{
    QFETCH(int, clientLimit);
    QFETCH(int, requestLimit);
    QFETCH(int, bodySize);
    QFETCH(bool, declared);
    QFETCH(bool, stalls);
    QFETCH(bool, accepted);

    ScriptedAnswer answer = ScriptedAnswer::text(QByteArray(bodySize, 'a'));
    answer.declareLength = declared;
    if (stalls) {
        answer.behaviour = ScriptedAnswer::Behaviour::StallBody;
        answer.stallAfterBodyBytes = 0;
    }
    m_server->setAnswer("/big", answer);

    HttpClient client(m_network);
    client.options().maxAnswerBytes = clientLimit;
    // Long enough that a stalled answer could only end through its declared length.
    client.options().receiveTimeout = std::chrono::minutes(5);
    // Built by hand because the post helper offers no way to set a limit for one request.
    HttpRequest request;
    request.method = "POST";
    request.url = m_server->url("/big");
    if (requestLimit > 0)
        request.maxAnswerBytes = requestLimit;
    const Outcome outcome = watchFuture(client.send(std::move(request)), this);
    // The wait is much shorter than the receive timeout; a stalled answer that is not refused by
    // its length leaves the outcome open and fails the test.
    QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 20000);
    if (accepted) {
        QVERIFY(outcome->value);
        QCOMPARE(std::get<QString>(outcome->value->body).size(), bodySize);
        return;
    }
    const auto failure = outcome->errorAs<HttpFailure>();
    QVERIFY(failure);
    QCOMPARE(failure->kind(), HttpFailureKind::Other);
    QVERIFY2(failure->message().contains(QStringLiteral("larger than the limit")),
             qPrintable(failure->message()));
}

void TestHttpClient::relativeAddressesUseTheBaseAddress()
{
    m_server->setAnswer("/api/items", ScriptedAnswer::json("[]"));
    HttpClient client(m_network);
    // The trailing slash matters when an address is resolved: against /api/ "items" becomes
    // /api/items, against /api it would become /items.
    client.options().baseUrl = m_server->url("/api/");
    const Outcome outcome = watchFuture(client.get(QUrl("items?x=1")), this);
    QTRY_VERIFY(outcome->ended);
    QVERIFY(outcome->value);
    QCOMPARE(m_server->lastRequest().target, QByteArray("/api/items?x=1"));
}

void TestHttpClient::requestBodies_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("defaults");
    QTest::addColumn<QByteArray>("expectedBody");
    QTest::addColumn<QByteArray>("expectedContentType");

    QTest::newRow("json object, compact UTF-8, type inferred")
        << "json" << QStringList{} << QByteArray("{\"user_id\":\"7\",\"name\":\"J\xc3\xb6rg\"}")
        << QByteArray("application/json");
    QTest::newRow("json body keeps a default content type")
        << "json" << QStringList{"Content-Type: application/vnd.k+json"}
        << QByteArray("{\"user_id\":\"7\",\"name\":\"J\xc3\xb6rg\"}")
        << QByteArray("application/vnd.k+json");
    // A raw body brings its own type, and this one beats the default, the reverse of the JSON row
    // above.
    QTest::newRow("raw bytes with their own type")
        << "raw" << QStringList{"Content-Type: application/json"} << QByteArray("a\x00b\r\n", 5)
        << QByteArray("application/pdf");
    QTest::newRow("no body sends an empty length")
        << "none" << QStringList{"Content-Type: application/json"} << QByteArray()
        << QByteArray("application/json");
}

void TestHttpClient::requestBodies()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, defaults);
    QFETCH(QByteArray, expectedBody);
    QFETCH(QByteArray, expectedContentType);

    m_server->setAnswer("/b", ScriptedAnswer::json("{}"));
    HttpClient client(m_network);
    client.options().headers = headersFrom(defaults);
    // Left untouched for the kind "none", which is how a request without a body is expressed.
    HttpBody body;
    // A list of pairs that each start with a string becomes a JSON object, which keeps its members
    // in this order; the compact text can therefore be compared byte for byte.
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
    // An empty post must still state its length: for no body the expected value is 0. A count of
    // one shows that the header was not set twice on the way.
    QCOMPARE(recorded.headerCount("Content-Length"), 1);
    QCOMPARE(recorded.header("Content-Length"), QByteArray::number(expectedBody.size()));
    QCOMPARE(recorded.headerCount("Content-Type"), 1);
    QCOMPARE(recorded.header("Content-Type"), expectedContentType);
}

void TestHttpClient::multipartUploadIsStrictFormDataWithAFreshBoundary()
{
    m_server->setAnswer("/upload", ScriptedAnswer::json("{}", 201));
    HttpClient client(m_network);
    // The storage client's defaults: the bare multipart type must give way to the boundary.
    client.options().headers = headersFrom({"Content-Type: multipart/form-data", "Accept: */*",
                                            "Connection: keep-alive", "x-api-key: k"});
    // Bytes that look like HTTP and multipart syntax must pass untouched.
    QByteArray photo("\xff\xd8\r\n--\r\n\r\n\x00\xff", 11);
    photo += QByteArray(70000, 'x');

    QList<QByteArray> boundaries;
    for (int round = 0; round < 2; ++round) {
        // The form is moved into the request, so each round needs a new one.
        MultipartFormData form;
        form.addFile(QStringLiteral("image"), QStringLiteral("P3.jpg"),
                     QStringLiteral("application/octet-stream"), photo);
        // %20 and %26 have to stay encoded; a decoded & would cut the lager value short and start
        // another parameter.
        const Outcome outcome =
            post(client, m_server->url("/upload?lager=A%20B%26C"), std::move(form));
        QTRY_VERIFY(outcome->ended);
        QVERIFY(outcome->value);
        QCOMPARE(outcome->value->statusCode, 201);

        const RecordedRequest recorded = m_server->lastRequest();
        QCOMPARE(recorded.target, QByteArray("/upload?lager=A%20B%26C"));
        QCOMPARE(recorded.headerCount("Content-Type"), 1);
        const QByteArray contentType = recorded.header("Content-Type");
        // The boundary must follow directly as a bare token: the prefix check fixes its place, the
        // next check rules out quotes.
        QVERIFY2(contentType.startsWith("multipart/form-data; boundary="), contentType);
        QVERIFY2(!contentType.contains('"'), contentType);
        // The length is compared with the bytes that arrived, which include the part headers and
        // boundaries around the photo.
        QCOMPARE(recorded.header("Content-Length"), QByteArray::number(recorded.body.size()));
        QCOMPARE(recorded.header("x-api-key"), QByteArray("k"));
        // The defaults set Connection themselves, and it must not be sent a second time.
        QCOMPARE(recorded.headerCount("Connection"), 1);

        // Reading the body with the header as received tests that both name the same boundary.
        const MultipartFormReader::Result parsed =
            MultipartFormReader::read(contentType, recorded.body);
        QVERIFY2(parsed.ok, qPrintable(parsed.error));
        QCOMPARE(parsed.parts.size(), 1);
        const FormPart& part = parsed.parts.constFirst();
        QCOMPARE(part.name, QStringLiteral("image"));
        QCOMPARE(part.fileName, std::optional<QString>("P3.jpg"));
        QCOMPARE(part.contentType, QByteArray("application/octet-stream"));
        // The size goes first because a mismatch there is far easier to read than one between
        // contents of 70011 bytes.
        QCOMPARE(part.content.size(), photo.size());
        QCOMPARE(part.content, photo);
        boundaries.append(parsed.boundary);
    }
    QVERIFY(boundaries.at(0) != boundaries.at(1));
}

void TestHttpClient::decodesByContentType_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    QTest::newRow("application/json")
        << QByteArray("application/json") << QByteArray("{\"a\":1,\"b\":[true,null]}")
        << "json:{\"a\":1,\"b\":[true,null]}";
    QTest::newRow("json with charset")
        << QByteArray("application/json; charset=utf-8") << QByteArray("\"x\"") << "json:\"x\"";
    QTest::newRow("text/json") << QByteArray("text/json") << QByteArray("[1]") << "json:[1]";
    QTest::newRow("+json suffix") << QByteArray("application/problem+JSON")
                                  << QByteArray("{\"k\":2}") << "json:{\"k\":2}";
    // Zero bytes are no valid JSON, yet the request succeeds with no body instead of failing.
    QTest::newRow("empty json body") << QByteArray("application/json") << QByteArray() << "none";
    QTest::newRow("plain text") << QByteArray("text/plain") << QByteArray("hello") << "text:hello";
    QTest::newRow("json-looking html stays text")
        << QByteArray("text/html") << QByteArray("{\"a\":1}") << "text:{\"a\":1}";
    QTest::newRow("no content type") << QByteArray() << QByteArray("raw") << "text:raw";
    QTest::newRow("empty text body") << QByteArray("text/plain") << QByteArray() << "text:";
    // Two adjacent literals are needed: written as one, \xffb would be read as a single hex
    // escape. The invalid byte costs one replacement character, not the whole answer.
    QTest::newRow("malformed UTF-8 is replaced") << QByteArray("text/plain")
                                                 << QByteArray("a\xff"
                                                               "b")
                                                 << QStringLiteral("text:a\uFFFDb");
}

void TestHttpClient::decodesByContentType()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);

    m_server->setAnswer("/d", ScriptedAnswer::text(body, 200, contentType));
    HttpClient client(m_network);
    const Outcome outcome = post(client, m_server->url("/d"));
    QTRY_VERIFY(outcome->ended);
    QVERIFY(outcome->value);
    QCOMPARE(bodyText(outcome->value->body), expected);
}

void TestHttpClient::malformedJson_data()
{
    QTest::addColumn<int>("status");

    QTest::newRow("2xx") << 200;
    QTest::newRow("error status") << 500;
}

void TestHttpClient::malformedJson()
{
    QFETCH(int, status);

    m_server->setAnswer("/m", ScriptedAnswer::json("{\"a\":", status));
    HttpClient client(m_network);
    const Outcome outcome = post(client, m_server->url("/m"));
    QTRY_VERIFY(outcome->ended);
    const std::optional<HttpFailure> failure = outcome->errorAs<HttpFailure>();
    QVERIFY(failure);
    QVERIFY(failure->response());
    QCOMPARE(failure->statusCode(), status);
    if (status == 200) {
        // Unusable as declared: the caller cannot get a value out of it.
        QCOMPARE(failure->kind(), HttpFailureKind::Other);
        // The cause is an exception_ptr, whose type is found out here by rethrowing it. Other
        // exceptions are swallowed so that they fail the check below and do not leave the test
        // function.
        bool isFormatException = false;
        try {
            std::rethrow_exception(failure->cause());
        } catch (const FormatException&) {
            isFormatException = true;
        } catch (...) {
        }
        QVERIFY(isFormatException);
    } else {
        // An error page claiming JSON: the status decides, the text is kept.
        QCOMPARE(failure->kind(), HttpFailureKind::BadResponse);
        QCOMPARE(bodyText(failure->response()->body), QStringLiteral("text:{\"a\":"));
    }
}

void TestHttpClient::statusRange_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("receiveDataWhenStatusError");
    QTest::addColumn<int>("maxStatus");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("expectedBody");

    QTest::newRow("201 succeeds") << 201 << QByteArray("application/json")
                                  << QByteArray("{\"ok\":true}") << true << 299 << true
                                  << "json:{\"ok\":true}";
    QTest::newRow("404 keeps its json body")
        << 404 << QByteArray("application/json") << QByteArray("{\"message\":\"nope\"}") << true
        << 299 << false << "json:{\"message\":\"nope\"}";
    QTest::newRow("422 keeps its json body")
        << 422 << QByteArray("application/json") << QByteArray("{\"e\":1}") << true << 299 << false
        << "json:{\"e\":1}";
    QTest::newRow("403 keeps its json body")
        << 403 << QByteArray("application/json") << QByteArray("{\"e\":2}") << true << 299 << false
        << "json:{\"e\":2}";
    QTest::newRow("500 keeps its text body")
        << 500 << QByteArray("text/plain") << QByteArray("boom") << true << 299 << false
        << "text:boom";
    // Same answer as the 404 row above, but with the body unwanted: the failure keeps status and
    // response and loses the body.
    QTest::newRow("body dropped when not wanted")
        << 404 << QByteArray("application/json") << QByteArray("{\"message\":\"nope\"}") << false
        << 299 << false << "none";
    QTest::newRow("wider accepted range")
        << 404 << QByteArray("text/plain") << QByteArray("x") << true << 499 << true << "text:x";
}

void TestHttpClient::statusRange()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(bool, receiveDataWhenStatusError);
    QFETCH(int, maxStatus);
    QFETCH(bool, succeeds);
    QFETCH(QString, expectedBody);

    m_server->setAnswer("/s", ScriptedAnswer::text(body, status, contentType));
    HttpClient client(m_network);
    client.options().receiveDataWhenStatusError = receiveDataWhenStatusError;
    client.options().maxStatus = maxStatus;
    const Outcome outcome = post(client, m_server->url("/s"));
    QTRY_VERIFY(outcome->ended);

    if (succeeds) {
        QVERIFY(outcome->value);
        QCOMPARE(outcome->value->statusCode, status);
        QCOMPARE(bodyText(outcome->value->body), expectedBody);
        return;
    }
    // The rest is for refused statuses: the failure keeps status, body and request address, so the
    // caller can look into them.
    const std::optional<HttpFailure> failure = outcome->errorAs<HttpFailure>();
    QVERIFY(failure);
    QCOMPARE(failure->kind(), HttpFailureKind::BadResponse);
    QVERIFY(failure->response());
    QCOMPARE(failure->statusCode(), status);
    QCOMPARE(bodyText(failure->response()->body), expectedBody);
    QCOMPARE(failure->response()->request.url, m_server->url("/s"));
}

void TestHttpClient::interceptorsRunInOrder()
{
    m_server->setAnswer("/ok", ScriptedAnswer::json("{}"));
    m_server->setAnswer("/bad", ScriptedAnswer::json("{}", 500));
    auto journal = std::make_shared<QStringList>();
    HttpClient client(m_network);
    client.addInterceptor(std::make_unique<JournalInterceptor>("A", journal));
    client.addInterceptor(std::make_unique<JournalInterceptor>("B", journal));

    // A JSON body without a content type: inference runs before the first interceptor.
    const Outcome ok = post(client, m_server->url("/ok"), boost::json::value{{"k", 1}});
    QTRY_VERIFY(ok->ended);
    QVERIFY(ok->value);
    // The answer passes A before B too; the order is not turned round on the way back.
    QCOMPARE(*journal, QStringList({"A.request application/json", "B.request application/json",
                                    "A.response", "B.response"}));
    // Changes made by a hook reach the wire.
    QCOMPARE(m_server->lastRequest().header("X-Seen-By-A"), QByteArray("yes"));
    QCOMPARE(m_server->lastRequest().header("X-Seen-By-B"), QByteArray("yes"));

    journal->clear();
    const Outcome bad = post(client, m_server->url("/bad"));
    QTRY_VERIFY(bad->ended);
    QVERIFY(bad->errorAs<HttpFailure>());
    // No body was given, so no type was inferred and the hooks see none. A 500 goes through the
    // error hooks in place of the response hooks.
    QCOMPARE(*journal, QStringList({"A.request -", "B.request -", "A.error bad response",
                                    "B.error bad response"}));
}

void TestHttpClient::interceptorDecisions_data()
{
    using Hook = JournalInterceptor::Hook;
    using Decision = JournalInterceptor::Decision;
    QTest::addColumn<int>("status");
    // Hook and decision travel as int, a type the test data knows already, and are cast back in
    // the test.
    QTest::addColumn<int>("hook");
    QTest::addColumn<int>("decision");
    QTest::addColumn<QString>("expectedOutcome");
    QTest::addColumn<int>("expectedServerHits");
    QTest::addColumn<QStringList>("expectedJournal");

    // A resolves before B is asked, so B writes nothing and the server is not hit. The made answer
    // does not pass the response hooks either.
    QTest::newRow("resolve before sending") << 200 << int(Hook::Request) << int(Decision::Resolve)
                                            << "value 299" << 0 << QStringList{"A.request -"};
    QTest::newRow("reject before sending")
        << 200 << int(Hook::Request) << int(Decision::Reject) << "failure rejected by A" << 0
        << QStringList{"A.request -"};
    // The answer has arrived, hence one hit. The rejection ends the chain: neither B's response
    // hook nor an error hook runs after it.
    QTest::newRow("reject an answer")
        << 200 << int(Hook::Response) << int(Decision::Reject) << "failure rejected by A" << 1
        << QStringList{"A.request -", "B.request -", "A.response"};
    QTest::newRow("resolve a failure")
        << 500 << int(Hook::Error) << int(Decision::Resolve) << "value 299" << 1
        << QStringList{"A.request -", "B.request -", "A.error bad response"};
    // An abandoned request ends as cancelled and the 403 is not reported to the caller.
    QTest::newRow("abandon a failure")
        << 403 << int(Hook::Error) << int(Decision::Abandon) << "cancelled" << 1
        << QStringList{"A.request -", "B.request -", "A.error bad response"};
    QTest::newRow("abandon an answer")
        << 200 << int(Hook::Response) << int(Decision::Abandon) << "cancelled" << 1
        << QStringList{"A.request -", "B.request -", "A.response"};
    QTest::newRow("abandon before sending") << 200 << int(Hook::Request) << int(Decision::Abandon)
                                            << "cancelled" << 0 << QStringList{"A.request -"};
}

void TestHttpClient::interceptorDecisions()
{
    QFETCH(int, status);
    QFETCH(int, hook);
    QFETCH(int, decision);
    QFETCH(QString, expectedOutcome);
    QFETCH(int, expectedServerHits);
    QFETCH(QStringList, expectedJournal);

    m_server->setAnswer("/x", ScriptedAnswer::json("{\"a\":1}", status));
    auto journal = std::make_shared<QStringList>();
    HttpClient client(m_network);
    // Just A decides; B is there to show how far the chain went.
    client.addInterceptor(std::make_unique<JournalInterceptor>(
        "A", journal, JournalInterceptor::Hook(hook), JournalInterceptor::Decision(decision)));
    client.addInterceptor(std::make_unique<JournalInterceptor>("B", journal));

    const Outcome outcome = post(client, m_server->url("/x"));
    QTRY_VERIFY(outcome->ended);
    QString actual;
    // Cancellation is looked at first, then the value, and an error of another type leaves the
    // text empty, which matches no row.
    if (outcome->cancelled)
        actual = QStringLiteral("cancelled");
    else if (outcome->value)
        actual = QStringLiteral("value %1").arg(outcome->value->statusCode.value_or(-1));
    else if (const auto failure = outcome->errorAs<HttpFailure>())
        actual = QStringLiteral("failure ") + failure->message();
    QCOMPARE(actual, expectedOutcome);
    // Hits and journal are compared before the second post below can add to them.
    QCOMPARE(m_server->requests().size(), expectedServerHits);
    QCOMPARE(*journal, expectedJournal);
    // The request has ended and its bookkeeping is gone.
    QTRY_COMPARE(exchangesAlive(), 0);

    // A caller's plain continuation runs only when an answer is given: an abandoned request
    // never resumes it.
    bool continuationRan = false;
    // Declared after the flag and so destroyed before it: the continuation writes to the flag by
    // reference and is tied to this object.
    QObject context;
    client.post(m_server->url("/x")).then(&context, [&](HttpResponse) { continuationRan = true; });
    QTRY_COMPARE(exchangesAlive(), 0);
    // The exchange being gone does not mean the continuation has run, so pending events are
    // delivered before the flag is read.
    QCoreApplication::processEvents();
    // A rejected request also leaves it false, since a continuation taking just the response is
    // skipped on errors.
    QCOMPARE(continuationRan, expectedOutcome.startsWith("value"));
}

void TestHttpClient::largeJsonIsDecodedOffTheUiThread_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("declareLength");
    QTest::addColumn<bool>("expectWorker");

    // The first two rows mark the edge at 50 * 1024 = 51200 bytes, which itself already goes to a
    // worker.
    QTest::newRow("just under 50 KiB") << 51199 << true << false;
    QTest::newRow("50 KiB") << 51200 << true << true;
    QTest::newRow("large, length undeclared") << 300000 << false << true;
    QTest::newRow("small, length undeclared") << 100 << false << false;
}

void TestHttpClient::largeJsonIsDecodedOffTheUiThread()
{
    QFETCH(int, size);
    QFETCH(bool, declareLength);
    QFETCH(bool, expectWorker);

    // A JSON string of exactly `size` bytes.
    QByteArray body = '"' + QByteArray(size - 2, 'a') + '"';
    ScriptedAnswer answer = ScriptedAnswer::json(body);
    answer.declareLength = declareLength;
    m_server->setAnswer("/photo", answer);

    // Written by the decoder, perhaps on a worker, and read after the outcome has ended. Capturing
    // the pointer by value keeps the target alive even if a failed check leaves the function
    // first.
    auto decodedOn = std::make_shared<QThread*>(nullptr);
    HttpClient client(m_network);
    client.options().jsonDecoder = [decodedOn](std::string_view text) {
        *decodedOn = QThread::currentThread();
        return parseJsonText(text);
    };
    const Outcome outcome = post(client, m_server->url("/photo"));
    QTRY_VERIFY(outcome->ended);
    QVERIFY(outcome->value);
    const auto* json = std::get_if<boost::json::value>(&outcome->value->body);
    QVERIFY(json && json->is_string());
    QCOMPARE(json->as_string().size(), size_t(size - 2));
    // Null would mean the custom decoder was not called, and the comparison after it would then
    // pass wrongly for the worker rows.
    QVERIFY(*decodedOn);
    QCOMPARE(*decodedOn != QThread::currentThread(), expectWorker);
}

void TestHttpClient::droppedClientDoesNotDisturbARunningRequest()
{
    ScriptedAnswer slow = ScriptedAnswer::json("{\"late\":true}");
    slow.delay = std::chrono::milliseconds(200);
    m_server->setAnswer("/slow", slow);
    auto journal = std::make_shared<QStringList>();

    auto client = std::make_unique<HttpClient>(m_network);
    client->addInterceptor(std::make_unique<JournalInterceptor>("A", journal));
    const Outcome outcome = post(*client, m_server->url("/slow"));
    // The owner rebuilds its client while the request runs.
    client = std::make_unique<HttpClient>(m_network);

    QTRY_VERIFY(outcome->ended);
    QVERIFY(outcome->value);
    QCOMPARE(bodyText(outcome->value->body), QStringLiteral("json:{\"late\":true}"));
    // The entry for the response shows that the request keeps the first client's interceptors in
    // use; the new client has none.
    QCOMPARE(*journal, QStringList({"A.request -", "A.response"}));
}

void TestHttpClient::callerCancelEndsTheRequestAsCancelled()
{
    m_server->setAnswer("/never",
                        ScriptedAnswer::misbehave(ScriptedAnswer::Behaviour::NeverAnswer));
    auto journal = std::make_shared<QStringList>();
    HttpClient client(m_network);
    client.addInterceptor(std::make_unique<JournalInterceptor>("A", journal));
    // Kept as a variable because cancel has to be called on the future; copies of a QFuture share
    // one state, so the watched one sees it.
    QFuture<HttpResponse> future = client.post(m_server->url("/never"));
    const Outcome outcome = watchFuture(future, this);
    // The cancel must hit a request that is already with the server, not one still waiting to be
    // sent.
    QTRY_COMPARE(m_server->requests().size(), 1);

    future.cancel();
    QTRY_VERIFY(outcome->ended);
    QVERIFY(outcome->cancelled);
    // The interceptor may be told after the caller, so the second entry is waited for and not read
    // at once.
    QTRY_COMPARE(journal->size(), 2);
    QCOMPARE(journal->at(1), QStringLiteral("A.error cancelled"));
    QTRY_COMPARE(exchangesAlive(), 0);
}

void TestHttpClient::missingNetworkManagerFailsAtOnce()
{
    HttpClient client(nullptr);
    const Outcome outcome = post(client, m_server->url("/x"));
    QTRY_VERIFY(outcome->ended);
    // The missing manager is reported through the future, as a StateError and not as an
    // HttpFailure.
    QVERIFY(outcome->errorAs<StateError>());
}

void TestHttpClient::networkManagerGoneCancelsTheCaller()
{
    m_server->setAnswer("/never",
                        ScriptedAnswer::misbehave(ScriptedAnswer::Behaviour::NeverAnswer));
    HttpClient client(m_network);
    const Outcome outcome = post(client, m_server->url("/never"));
    QTRY_COMPARE(m_server->requests().size(), 1);

    delete m_network;
    // Null keeps cleanup from deleting the manager a second time.
    m_network = nullptr;
    QTRY_VERIFY(outcome->ended);
    QVERIFY(outcome->cancelled);
    // A client whose manager is gone fails its next request at once.
    const Outcome next = post(client, m_server->url("/never"));
    QTRY_VERIFY(next->ended);
    // The client was given a raw pointer, so it has to notice by itself that the object is gone.
    QVERIFY(next->errorAs<StateError>());
}

void TestHttpClient::networkManagerGoneDuringOffThreadDecode()
{
    // 100002 bytes are well over 50 KiB, which sends the decoding to a worker.
    m_server->setAnswer("/big", ScriptedAnswer::json('"' + QByteArray(100000, 'a') + '"'));
    // Both semaphores start at zero: the worker raises the first to say it has begun and blocks on
    // the second until the test lets it go on. They are shared so that a worker outliving the
    // function still finds them.
    auto decoding = std::make_shared<QSemaphore>();
    auto mayFinish = std::make_shared<QSemaphore>();
    HttpClient client(m_network);
    client.options().jsonDecoder = [decoding, mayFinish](std::string_view text) {
        decoding->release();
        mayFinish->acquire();
        return parseJsonText(text);
    };
    const Outcome outcome = post(client, m_server->url("/big"));
    // Polled and not acquired, because blocking this thread would stop the event loop that has yet
    // to receive the answer.
    QTRY_VERIFY(decoding->available() == 1);

    // The request is torn down while its answer is being decoded on the worker.
    delete m_network;
    m_network = nullptr;
    // Released after the manager is deleted, so the decoded result comes back to a request that
    // has already been torn down.
    mayFinish->release();
    QTRY_VERIFY(outcome->ended);
    QVERIFY(outcome->cancelled);
    // The worker is waited for, then pending events are delivered, so a late result that touched
    // the torn-down request would show up within this test.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

QTEST_MAIN(TestHttpClient)
#include "tst_http_client.moc"
