// Every thrown error becomes the uniform error result; a table of errors and their results.
#include "platform/errors/format_exception.h"
#include "platform/errors/plain_exception.h"
#include "platform/errors/socket_exception.h"
#include "platform/errors/state_error.h"
#include "platform/errors/type_error.h"
#include "platform/http/http_failure.h"
#include "services/networks/network_exceptions.h"

#include <QtTest>

#include <boost/json/error.hpp>
#include <boost/json/parse.hpp>
#include <boost/system/system_error.hpp>

#include <functional>

using Kind = HttpFailureKind;

// QTest keeps table cells as meta-type values, so this callable type must be known to the
// meta-type system before addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(std::function<std::exception_ptr()>)

namespace {

// Builds the failure as an exception_ptr without throwing it. A response is attached only when an
// answer is wanted and there is either a status or the kind is BadResponse. So
// failure(BadResponse, 403) carries a response with status 403, failure(BadResponse) one whose
// status is empty, and failure(SendTimeout) none.
std::exception_ptr failure(Kind kind, std::optional<int> status = std::nullopt,
                           bool withAnswer = true)
{
    std::optional<HttpResponse> response;
    if (withAnswer && (status || kind == Kind::BadResponse)) {
        response = HttpResponse();
        response->statusCode = status;
    }
    return std::make_exception_ptr(HttpFailure(kind, HttpRequest(), QStringLiteral("m"), response));
}

} // namespace

// Feeds one exception after another to NetworkExceptions::getDioException and compares the JSON it
// returns with the expected message and code. Each table row holds a factory for its error, not
// the error itself; errorResult() calls the factory and hands the pointer straight on. A new error
// class needs just one more row.
class TestNetworkExceptions : public QObject {
    Q_OBJECT

private slots:
    void errorResult_data();
    void errorResult();
};

void TestNetworkExceptions::errorResult_data()
{
    using Make = std::function<std::exception_ptr()>;
    QTest::addColumn<Make>("make");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code");

    // Three rows share this text: send time-out, receive time-out and the kind Other, which has no
    // wording of its own.
    const QString sendTimeout = QStringLiteral("Send timeout in connection with API server");
    QTest::newRow("connection time-out") << Make([] { return failure(Kind::ConnectionTimeout); })
                                         << QStringLiteral("Connection request timeout") << 500;
    QTest::newRow("send time-out")
        << Make([] { return failure(Kind::SendTimeout); }) << sendTimeout << 500;
    QTest::newRow("receive time-out")
        << Make([] { return failure(Kind::ReceiveTimeout); }) << sendTimeout << 500;
    QTest::newRow("bad certificate") << Make([] { return failure(Kind::BadCertificate); })
                                     << QStringLiteral("Bad SSL Certificate") << 495;
    QTest::newRow("cancelled") << Make([] { return failure(Kind::Cancelled); })
                               << QStringLiteral("Request Cancelled") << 500;
    QTest::newRow("connection error") << Make([] { return failure(Kind::ConnectionError); })
                                      << QStringLiteral("Bad Connection Error") << 502;
    QTest::newRow("other") << Make([] { return failure(Kind::Other); }) << sendTimeout << 500;
    // The answer exists but has no status: it is treated like a 400, in message and in code.
    QTest::newRow("bad response without status")
        << Make([] { return failure(Kind::BadResponse, std::nullopt); })
        << QStringLiteral("Unauthorised request") << 400;
    // Without a response the same kind falls through to the general message and 500. This row and
    // the one before differ just in withAnswer.
    QTest::newRow("bad response without answer")
        << Make([] { return failure(Kind::BadResponse, std::nullopt, false); })
        << QStringLiteral("Unexpected error occurred") << 500;
    QTest::newRow("bad response 403") << Make([] { return failure(Kind::BadResponse, 403); })
                                      << QStringLiteral("Unauthorised request") << 403;
    // 418 has no message of its own, so the number appears twice in the result: inside the text
    // and as the code.
    QTest::newRow("bad response 418") << Make([] { return failure(Kind::BadResponse, 418); })
                                      << QStringLiteral("Received invalid status code: 418") << 418;
    QTest::newRow("socket failure")
        << Make([] { return std::make_exception_ptr(SocketException("no route")); })
        << QStringLiteral("No internet connection") << 500;
    QTest::newRow("malformed data")
        << Make([] { return std::make_exception_ptr(FormatException("bad")); })
        << QStringLiteral("Unexpected error occurred") << 500;
    // Only a program fault is read for the type-mismatch phrase; an expected failure keeps the
    // result of its class whatever its text says.
    const std::string mismatch = "type 'String' is not a subtype of type 'int'";
    // The phrase is captured by value because the factory runs in errorResult(), when this
    // function and its local string are gone.
    QTest::newRow("malformed data mentioning a subtype")
        << Make([mismatch] { return std::make_exception_ptr(FormatException(mismatch)); })
        << QStringLiteral("Unexpected error occurred") << 500;
    QTest::newRow("socket failure mentioning a subtype")
        << Make([mismatch] { return std::make_exception_ptr(SocketException(mismatch)); })
        << QStringLiteral("No internet connection") << 500;
    QTest::newRow("plain failure mentioning a subtype")
        << Make([mismatch] { return std::make_exception_ptr(PlainException(mismatch)); })
        << QStringLiteral("Unexpected error occurred") << 500;
    QTest::newRow("request failure mentioning a subtype") << Make([mismatch] {
        return std::make_exception_ptr(
            HttpFailure(Kind::ConnectionError, HttpRequest(), QString::fromStdString(mismatch)));
    }) << QStringLiteral("Bad Connection Error") << 502;
    // The text ends after the colon, so the parser throws, and current_exception() keeps the
    // library's own error object instead of one built by hand.
    QTest::newRow("JSON that does not parse") << Make([] {
        try {
            boost::json::parse("{\"a\":");
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    }) << QStringLiteral("Unexpected error occurred")
                                              << 500;
    // Boost puts the given text in front of the error code's description, so what() does contain
    // the phrase; the result must still be the general one.
    QTest::newRow("system error mentioning a subtype") << Make([mismatch] {
        return std::make_exception_ptr(
            boost::system::system_error(boost::json::error::syntax, mismatch));
    }) << QStringLiteral("Unexpected error occurred") << 500;
    QTest::newRow("type conversion fault")
        << Make([] { return std::make_exception_ptr(TypeError("String", "int")); })
        << QStringLiteral("Unable to process the data") << 500;
    QTest::newRow("other program fault")
        << Make([] { return std::make_exception_ptr(StateError("client not built")); })
        << QStringLiteral("Unexpected error occurred") << 500;
    // An int does not derive from std::exception, so a handler for that base class would miss it.
    QTest::newRow("not a standard exception") << Make([] { return std::make_exception_ptr(42); })
                                              << QStringLiteral("Unexpected error occurred") << 500;
    // std::rethrow_exception must not be given a null pointer, so the conversion has to cope with
    // this case before it rethrows anything.
    QTest::newRow("no error at all") << Make([] { return std::exception_ptr(); })
                                     << QStringLiteral("Unexpected error occurred") << 500;
}

void TestNetworkExceptions::errorResult()
{
    QFETCH(std::function<std::exception_ptr()>, make);
    QFETCH(QString, message);
    QFETCH(int, code);
    const boost::json::object result = NetworkExceptions::getDioException(make());
    // The comparison is on serialised text, so the order of the keys counts as well as their
    // values. The 403 row expects {"success":false,"message":"Unauthorised request","code":403}.
    const QString expected =
        QStringLiteral(R"({"success":false,"message":"%1","code":%2})").arg(message).arg(code);
    QCOMPARE(QString::fromStdString(boost::json::serialize(result)), expected);
}

// A core application is enough here, so the test runs without a display.
QTEST_GUILESS_MAIN(TestNetworkExceptions)
#include "tst_network_exceptions.moc"
