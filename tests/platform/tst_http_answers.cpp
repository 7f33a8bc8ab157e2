// How the HTTP client reads answers from a real loopback server: the size limit, decoding by
// content type, malformed JSON, the accepted status range, and large JSON decoded off the UI
// thread.

#include "http_client_fixture.h"
#include "platform/errors/format_exception.h"

#include <QThread>
#include <QtTest>

// Scripts one answer per row on the loopback server, posts to its path through a new HttpClient
// and checks what the future ended with: a response whose body has been decoded, or an
// HttpFailure. Client options are set after construction and before the request goes out. The
// peers are started before each row and stopped after it. The tests spin the event loop until the
// outcome has ended, and read its value or error after that.
class TestHttpAnswers : public QObject, private HttpClientFixture {
    Q_OBJECT
public:
    TestHttpAnswers() : HttpClientFixture(this) {}

private slots:
    void init();
    void cleanup();

    void answerSizeLimit_data();
    void answerSizeLimit();
    void decodesByContentType_data();
    void decodesByContentType();
    void malformedJson_data();
    void malformedJson();
    void statusRange_data();
    void statusRange();
    void largeJsonIsDecodedOffTheUiThread_data();
    void largeJsonIsDecodedOffTheUiThread();
};

void TestHttpAnswers::init()
{
    // A failed check here makes Qt Test skip the row instead of running it without a server.
    QVERIFY(startPeers());
}

void TestHttpAnswers::cleanup()
{
    stopPeers();
}

void TestHttpAnswers::answerSizeLimit_data()
{
    QTest::addColumn<int>("clientLimit");
    QTest::addColumn<int>("requestLimit"); // 0: none of its own
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<bool>("declared");
    QTest::addColumn<bool>("stalls"); // sends only the head: only the declared length can tell
    QTest::addColumn<bool>("accepted");

    // 65536 bytes. The first two rows sit on either side of the edge: 65536 passes, 65537 is
    // refused.
    const int limit = 64 * 1024;
    QTest::newRow("at the limit") << limit << 0 << limit << true << false << true;
    QTest::newRow("declared above the limit") << limit << 0 << limit + 1 << true << true << false;
    // No length is declared, so the client has to count the bytes as they arrive.
    QTest::newRow("streamed above the limit") << limit << 0 << 4 * limit << false << false << false;
    // The body of 131072 is over the client's 65536 but under the request's 262144; the next row
    // swaps the two limits, so the request's own value wins both ways.
    QTest::newRow("request's own larger limit")
        << limit << 4 * limit << 2 * limit << true << false << true;
    QTest::newRow("request's own smaller limit")
        << 4 * limit << limit << 2 * limit << false << false << false;
}

void TestHttpAnswers::answerSizeLimit()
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
    HttpRequest request;
    request.method = "POST";
    request.url = m_server->url("/big");
    // Zero leaves the request's limit unset, so the client's applies.
    if (requestLimit > 0)
        request.maxAnswerBytes = requestLimit;
    const Outcome outcome = watchFuture(client.send(std::move(request)), this);
    // Twenty seconds lie well below the five-minute receive timeout, so a client that waits for
    // the stalled body fails here.
    QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 20000);
    if (accepted) {
        QVERIFY(outcome->value);
        // All bytes are ASCII, so characters and bytes count the same.
        QCOMPARE(std::get<QString>(outcome->value->body).size(), bodySize);
        return;
    }
    const auto failure = outcome->errorAs<HttpFailure>();
    QVERIFY(failure);
    QCOMPARE(failure->kind(), HttpFailureKind::Other);
    // Malformed JSON also ends as Other, so the message is what tells the size limit apart.
    QVERIFY2(failure->message().contains(QStringLiteral("larger than the limit")),
             qPrintable(failure->message()));
}

void TestHttpAnswers::decodesByContentType_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    // The expected text names the form chosen by decoding, then the content; "none" stands for no
    // body at all.
    QTest::newRow("application/json")
        << QByteArray("application/json") << QByteArray("{\"a\":1,\"b\":[true,null]}")
        << "json:{\"a\":1,\"b\":[true,null]}";
    QTest::newRow("json with charset")
        << QByteArray("application/json; charset=utf-8") << QByteArray("\"x\"") << "json:\"x\"";
    QTest::newRow("text/json") << QByteArray("text/json") << QByteArray("[1]") << "json:[1]";
    QTest::newRow("+json suffix") << QByteArray("application/problem+JSON")
                                  << QByteArray("{\"k\":2}") << "json:{\"k\":2}";
    // Nothing to parse is not malformed JSON: the body is absent, whereas an empty text body stays
    // an empty text.
    QTest::newRow("empty json body") << QByteArray("application/json") << QByteArray() << "none";
    QTest::newRow("plain text") << QByteArray("text/plain") << QByteArray("hello") << "text:hello";
    QTest::newRow("json-looking html stays text")
        << QByteArray("text/html") << QByteArray("{\"a\":1}") << "text:{\"a\":1}";
    QTest::newRow("no content type") << QByteArray() << QByteArray("raw") << "text:raw";
    QTest::newRow("empty text body") << QByteArray("text/plain") << QByteArray() << "text:";
    // The literal is split after \xff, because a following b would count as another hex digit. The
    // lone byte 0xFF becomes U+FFFD.
    QTest::newRow("malformed UTF-8 is replaced") << QByteArray("text/plain")
                                                 << QByteArray("a\xff"
                                                               "b")
                                                 << QStringLiteral("text:a\uFFFDb");
}

void TestHttpAnswers::decodesByContentType()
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

void TestHttpAnswers::malformedJson_data()
{
    QTest::addColumn<int>("status");

    QTest::newRow("2xx") << 200;
    QTest::newRow("error status") << 500;
}

void TestHttpAnswers::malformedJson()
{
    QFETCH(int, status);

    // The object breaks off after its colon, so parsing must fail.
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
        // The type behind an exception_ptr shows only when it is rethrown; the catch-all keeps any
        // other type inside, so the flag stays false and the check reports it.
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

void TestHttpAnswers::statusRange_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("receiveDataWhenStatusError");
    // Raising the upper bound from 299 to 499 turns a 404 from a failure into a value.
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
    // The failure still carries its response; just the body is left out.
    QTest::newRow("body dropped when not wanted")
        << 404 << QByteArray("application/json") << QByteArray("{\"message\":\"nope\"}") << false
        << 299 << false << "none";
    QTest::newRow("wider accepted range")
        << 404 << QByteArray("text/plain") << QByteArray("x") << true << 499 << true << "text:x";
}

void TestHttpAnswers::statusRange()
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
    const std::optional<HttpFailure> failure = outcome->errorAs<HttpFailure>();
    QVERIFY(failure);
    QCOMPARE(failure->kind(), HttpFailureKind::BadResponse);
    // A refused status is still an answer: the failure holds the response, and that holds the
    // request it belongs to.
    QVERIFY(failure->response());
    QCOMPARE(failure->statusCode(), status);
    QCOMPARE(bodyText(failure->response()->body), expectedBody);
    QCOMPARE(failure->response()->request.url, m_server->url("/s"));
}

void TestHttpAnswers::largeJsonIsDecodedOffTheUiThread_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("declareLength");
    QTest::addColumn<bool>("expectWorker");

    // The switch lies at 50 * 1024 = 51200 bytes: one byte less is decoded on the calling thread.
    QTest::newRow("just under 50 KiB") << 51199 << true << false;
    QTest::newRow("50 KiB") << 51200 << true << true;
    // Without a declared length the size is known only from the bytes received.
    QTest::newRow("large, length undeclared") << 300000 << false << true;
    QTest::newRow("small, length undeclared") << 100 << false << false;
}

void TestHttpAnswers::largeJsonIsDecodedOffTheUiThread()
{
    QFETCH(int, size);
    QFETCH(bool, declareLength);
    QFETCH(bool, expectWorker);

    // A JSON string of exactly `size` bytes.
    QByteArray body = '"' + QByteArray(size - 2, 'a') + '"';
    ScriptedAnswer answer = ScriptedAnswer::json(body);
    answer.declareLength = declareLength;
    m_server->setAnswer("/photo", answer);

    // Shared with the decoder by value, so an early return from a failed check leaves no dangling
    // reference. It starts null, which lets the later check prove that the decoder ran.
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
    // The two quotes are syntax: 51200 bytes on the wire give a string of 51198.
    QCOMPARE(json->as_string().size(), size_t(size - 2));
    QVERIFY(*decodedOn);
    // The test body runs on the thread that made the client, so a different recorded thread means
    // a worker did the decoding.
    QCOMPARE(*decodedOn != QThread::currentThread(), expectWorker);
}

// Q_OBJECT is used in a source file, so its moc output has to be included after the class.
QTEST_MAIN(TestHttpAnswers)
#include "tst_http_answers.moc"
