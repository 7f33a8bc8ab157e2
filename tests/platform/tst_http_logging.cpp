// The log channels and the HTTP traffic log with its masking of secrets.

#include "peers/scripted_http_server.h"
#include "platform/http/http_client.h"
#include "platform/http/log_interceptor.h"
#include "platform/http/secret_masking.h"
#include "platform/log/console.h"
#include "platform/log/debug_print.h"
#include "platform/log/developer_log.h"
#include "support/console_capture.h"
#include "support/developer_log_capture.h"
#include "support/future_outcome.h"

#include <QNetworkAccessManager>
#include <QtTest>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

// Exercises the log channels, the JSON masking and the HTTP traffic log through Qt Test, which
// runs the private slots and feeds maskSecrets the rows built by maskSecrets_data. The channel
// tests put capture objects in place, write, and compare the collected lines. The traffic tests
// start a scripted server, give an HttpClient a LogInterceptor whose sink appends to a local list,
// post, wait for the future and then search that list. The class has no fields, so the slots share
// nothing and can run in any order.
class TestHttpLogging : public QObject {
    Q_OBJECT

private slots:
    void consoleAndDeveloperLogAreSeparateChannels();
    void developerLogCapturesNest();
    void maskSecrets_data();
    void maskSecrets();
    void trafficLogMasksSecrets();
    void trafficLogShowsOnlyChosenItems();
    void failuresAreLoggedWithTheirAnswer();
    void longTextsAreCutShortInTheLogOnly();
};

void TestHttpLogging::consoleAndDeveloperLogAreSeparateChannels()
{
    // Off unless a logging rule switches it on: a run does not flood the terminal.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QVERIFY(!lcDeveloperLog().isDebugEnabled());
    // Both captures have to exist before the first write, since the comparisons below expect
    // complete lists and not just the presence of a line.
    ConsoleCapture console;
    DeveloperLogCapture developerLog;
    Console::printLine(QStringLiteral("Connection Timeout"));
    DeveloperLog::write(QStringLiteral("initializeDioClientNetwork"));
    DebugPrint::printLine(QStringLiteral("debug only"));

    // The debug line belongs to the console channel and comes second there, so the expected list
    // grows in a build with KORVANE_DEBUG_LOGGING. The developer log is expected to hold the same
    // single line in both builds.
    QStringList expectedConsole{QStringLiteral("Connection Timeout")};
#ifdef KORVANE_DEBUG_LOGGING
    expectedConsole.append(QStringLiteral("debug only"));
    QVERIFY(DebugPrint::enabled());
#else
    QVERIFY(!DebugPrint::enabled());
#endif
    QCOMPARE(console.lines(), expectedConsole);
    QCOMPARE(developerLog.lines(), QStringList{QStringLiteral("initializeDioClientNetwork")});
}

void TestHttpLogging::developerLogCapturesNest()
{
    // An inner capture does not take lines away from the outer one: "two" is written while both
    // live and ends up in both lists, while "one" and "three" reach the outer list alone.
    DeveloperLogCapture outer;
    DeveloperLog::write(QStringLiteral("one"));
    {
        DeveloperLogCapture inner;
        DeveloperLog::write(QStringLiteral("two"));
        // Other messages still reach the handler that was there before the captures.
        QTest::ignoreMessage(QtInfoMsg, "not for the developer log");
        // ignoreMessage fails the test when the announced message never arrives, so this call
        // proves that the message is passed on, and the exact comparison below proves that it was
        // not captured.
        qInfo("not for the developer log");
        QCOMPARE(inner.lines(), QStringList{QStringLiteral("two")});
    }
    DeveloperLog::write(QStringLiteral("three"));
    QCOMPARE(outer.lines(),
             (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
}

void TestHttpLogging::maskSecrets_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("expected");

    // The rows are compared as text, so they must be written the way the serializer writes them:
    // no spaces, and keys in their original order.
    QTest::newRow("top level") << QByteArray(R"({"token":"abc","user":"u"})")
                               << QByteArray(R"({"token":"*****","user":"u"})");
    // The mask is a string whatever it replaces: the number 42 becomes "*****" too, while {"x":1}
    // in the same array stays as it is.
    QTest::newRow("nested object and array")
        << QByteArray(R"({"data":{"token":"t1","list":[{"token":42},{"x":1}]}})")
        << QByteArray(R"({"data":{"token":"*****","list":[{"token":"*****"},{"x":1}]}})");
    QTest::newRow("object token masked as a whole")
        << QByteArray(R"({"token":{"a":1}})") << QByteArray(R"({"token":"*****"})");
    // JSON keys are matched exactly, including case. Header names are treated differently: the
    // traffic test below expects both TOKEN and Token to be masked.
    QTest::newRow("similar keys kept") << QByteArray(R"({"Token":"a","tokens":"b","x-token":"c"})")
                                       << QByteArray(R"({"Token":"a","tokens":"b","x-token":"c"})");
    // Here "token" is an array element and not a key, so nothing is masked, and a root that is no
    // object has to be accepted.
    QTest::newRow("not an object") << QByteArray(R"(["token"])") << QByteArray(R"(["token"])");
}

void TestHttpLogging::maskSecrets()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, expected);

    const boost::json::value value = boost::json::parse(json.toStdString());
    QCOMPARE(maskedJsonText(value), QString::fromUtf8(expected));
    // The leading :: is needed because this slot has the same name as the free function and hides
    // it inside the class. The text helper and the value function must give the same result.
    QCOMPARE(QByteArray::fromStdString(boost::json::serialize(::maskSecrets(value))), expected);
    // The original is left alone.
    QCOMPARE(QByteArray::fromStdString(boost::json::serialize(value)), json);
}

void TestHttpLogging::trafficLogMasksSecrets()
{
    QNetworkAccessManager network;
    ScriptedHttpServer server;
    ScriptedAnswer answer = ScriptedAnswer::json(
        R"({"data":{"token":"answer-secret","userName":"jo"},"success":true})");
    answer.headers = {{"Token", "header-secret-in"}};
    server.setAnswer("/login", answer);

    // Declared before the client, because the sink keeps a reference to it; locals are destroyed
    // in reverse order, so the list outlives the interceptor.
    QStringList log;
    HttpLogItems everything;
    // Request bodies are left out by default. Without this the check for the masked request body
    // further down would fail.
    everything.requestBody = true;
    HttpClient client(&network);
    client.addInterceptor(std::make_unique<LogInterceptor>(
        [&log](const QString& line) { log.append(line); }, everything));
    // Two secrets come from the client's options and one from the headers of the single call, so
    // masking has to cover the merged set.
    client.options().headers.set(QStringLiteral("x-api-key"), QStringLiteral("api-secret"));
    client.options().headers.set(QStringLiteral("TOKEN"), QStringLiteral("token-secret"));
    const HttpHeaders extra{{QStringLiteral("authorization"), QStringLiteral("Basic c2VjcmV0")}};
    boost::json::value body = {{"user", "jo"},
                               {"nested", {{"token", "body-secret"}}},
                               {"list", boost::json::array{{{"token", "list-secret"}}}}};

    const auto outcome = watchFuture(client.post(server.url("/login"), body, extra), this);
    // The answer arrives through the event loop, which QTRY_VERIFY keeps running until the future
    // has ended; a plain QVERIFY would look too early.
    QTRY_VERIFY(outcome->ended);
    QVERIFY(outcome->value);
    // The request itself carried the real values.
    QCOMPARE(server.lastRequest().header("authorization"), QByteArray("Basic c2VjcmV0"));

    const QString text = log.join(QLatin1Char('\n'));
    // The authorization secret is listed without its "Basic " prefix, so a log that dropped the
    // scheme but kept the credentials would still be caught. The secret doubles as the failure
    // message, which tells which one leaked.
    for (const char* secret : {"api-secret", "token-secret", "c2VjcmV0", "body-secret",
                               "list-secret", "answer-secret", "header-secret-in"})
        QVERIFY2(!text.contains(QLatin1String(secret)), secret);
    QVERIFY(text.contains(QStringLiteral(" x-api-key: *****")));
    QVERIFY(text.contains(QStringLiteral(" TOKEN: *****")));
    QVERIFY(text.contains(QStringLiteral(" authorization: *****")));
    // The search is case-sensitive, so this finds the answer's Token header and cannot be
    // satisfied by the request's TOKEN line.
    QVERIFY(text.contains(QStringLiteral(" Token: *****")));
    // Everything else is logged as it is.
    QVERIFY(text.contains(QStringLiteral("uri: ") + server.url("/login").toString()));
    QVERIFY(text.contains(QStringLiteral("method: POST")));
    QVERIFY(text.contains(QStringLiteral("statusCode: 200")));
    QVERIFY(text.contains(QStringLiteral(" Content-Type: application/json")));
    QVERIFY(text.contains(
        QStringLiteral(R"({"user":"jo","nested":{"token":"*****"},"list":[{"token":"*****"}]})")));
    QVERIFY(text.contains(
        QStringLiteral(R"({"data":{"token":"*****","userName":"jo"},"success":true})")));
}

void TestHttpLogging::trafficLogShowsOnlyChosenItems()
{
    QNetworkAccessManager network;
    ScriptedHttpServer server;
    server.setAnswer("/p", ScriptedAnswer::text("answer-text"));

    QStringList log;
    HttpLogItems items; // default: no request body
    items.responseHeaders = false;
    HttpClient client(&network);
    client.addInterceptor(
        std::make_unique<LogInterceptor>([&log](const QString& line) { log.append(line); }, items));
    const auto outcome = watchFuture(
        client.post(server.url("/p"), boost::json::value{{"subject", "request-text"}}), this);
    QTRY_VERIFY(outcome->ended);
    QVERIFY(outcome->value);

    const QString text = log.join(QLatin1Char('\n'));
    QVERIFY(!text.contains(QStringLiteral("request-text")));
    QVERIFY(text.contains(QStringLiteral("answer-text")));
    QVERIFY(text.contains(QStringLiteral("connectTimeout: 30000 ms")));
    // "answer-text" is 11 bytes long. The request body {"subject":"request-text"} has 26, so a
    // length logged for the request could not match here by mistake.
    QVERIFY(!text.contains(QStringLiteral("Content-Length: 11"))); // an answer header
}

void TestHttpLogging::failuresAreLoggedWithTheirAnswer()
{
    QNetworkAccessManager network;
    ScriptedHttpServer server;
    server.setAnswer("/missing", ScriptedAnswer::json(R"({"message":"no such thing"})", 404));

    QStringList log;
    HttpClient client(&network);
    client.addInterceptor(
        std::make_unique<LogInterceptor>([&log](const QString& line) { log.append(line); }));
    const auto outcome = watchFuture(client.post(server.url("/missing")), this);
    QTRY_VERIFY(outcome->ended);
    QVERIFY(outcome->errorAs<HttpFailure>());

    // indexOf on a string list compares whole lines and gives -1 when none matches. Requiring more
    // than 0 also demands that something was logged before the failure, such as the request.
    const qsizetype failureAt = log.indexOf(QStringLiteral("*** HttpFailure ***"));
    QVERIFY(failureAt > 0);
    // Cutting the list at the failure line keeps the earlier request lines out of the search;
    // otherwise the uri logged with the request would satisfy the check below.
    const QString failureText = log.mid(failureAt).join(QLatin1Char('\n'));
    QVERIFY(failureText.contains(QStringLiteral("uri: ") + server.url("/missing").toString()));
    QVERIFY(failureText.contains(QStringLiteral("bad response")));
    QVERIFY(failureText.contains(QStringLiteral("statusCode: 404")));
    QVERIFY(failureText.contains(QStringLiteral(R"({"message":"no such thing"})")));
}

void TestHttpLogging::longTextsAreCutShortInTheLogOnly()
{
    // A capture answer carries a photo of several megabytes as one base64 string.
    // Built in place: MinGW's GCC 12 sees a false out-of-bounds copy in string + literal.
    std::string photo(1500, 'A');
    // A marker at the very end of the 1503 characters: any log line that contains it was not cut.
    photo += "END";
    QNetworkAccessManager network;
    ScriptedHttpServer server;
    const std::string answerText =
        R"({"success":true,"list":[")" + photo + R"("],"path":")" + photo + R"("})";
    server.setAnswer("/json", ScriptedAnswer::json(QByteArray::fromStdString(answerText)));
    server.setAnswer("/text", ScriptedAnswer::text(QByteArray::fromStdString(photo)));

    QStringList log;
    HttpLogItems items;
    items.requestBody = true;
    // The limit applies to each string inside a JSON body and not to the body as a whole, so the
    // shortened text keeps its braces, keys and the short values.
    items.maxTextLength = 100;
    HttpClient client(&network);
    client.addInterceptor(
        std::make_unique<LogInterceptor>([&log](const QString& line) { log.append(line); }, items));
    const auto json = watchFuture(
        client.post(server.url("/json"), boost::json::value{{"note", photo}, {"token", "t"}}),
        this);
    QTRY_VERIFY(json->ended);
    const auto text = watchFuture(client.post(server.url("/text")), this);
    QTRY_VERIFY(text->ended);

    // The caller gets the whole answer.
    QVERIFY(json->value);
    // Checked first because std::get throws if the body was kept as something other than JSON.
    QVERIFY(std::holds_alternative<boost::json::value>(json->value->body));
    const auto& answer = std::get<boost::json::value>(json->value->body);
    QCOMPARE(std::string(answer.at("path").as_string()), photo);
    QVERIFY(text->value);

    // 1503 characters less the 100 that are kept leaves 1403 for the note.
    const QString cut = QString(100, QLatin1Char('A')) + QStringLiteral("… (1403 more characters)");
    // contains on a string list needs an equal entry, so the whole body must be one log line with
    // nothing around it. Masking and cutting both apply to it.
    QVERIFY(log.contains(QStringLiteral(R"({"note":"%1","token":"*****"})").arg(cut)));
    QVERIFY(log.contains(QStringLiteral(R"({"success":true,"list":["%1"],"path":"%1"})").arg(cut)));
    // The plain text answer is cut by the same rule, without the quotes that a JSON string would
    // have.
    QVERIFY(log.contains(cut));
    for (const QString& line : std::as_const(log))
        QVERIFY2(!line.contains(QStringLiteral("END")), qPrintable(line.left(200)));
}

QTEST_MAIN(TestHttpLogging)
#include "tst_http_logging.moc"
