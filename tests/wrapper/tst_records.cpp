// JSON record readers and writers: member rules, defaults and key order.
#include "platform/errors/type_error.h"
#include "wrapper/auth/login_response_wrapper.h"
#include "wrapper/camera/get_camera_img_res_wrapper.h"
#include "wrapper/img_check_response_wrapper.h"
#include "wrapper/object/api_obj_response.h"
#include "wrapper/support/support_response_wrapper.h"

#include <QTest>

#include <boost/json/parse.hpp>

namespace {

// The result is an object of its own, so it stays valid after the parsed value is gone.
boost::json::object parseObject(const char* text)
{
    return boost::json::parse(text).as_object();
}

} // namespace

// Qt Test runs each slot whose name ends in _data first and then repeats the slot of the same name
// once for every row it added.
class TestRecords : public QObject {
    Q_OBJECT

private slots:
    void loginRecordReader_data();
    void loginRecordReader();
    void loginRecordWriterKeepsOrderAndInteger();
    void envelope_data();
    void envelope();
    void productRecordNeedsAllFourTexts_data();
    void productRecordNeedsAllFourTexts();
    void captureAndSupportRecords_data();
    void captureAndSupportRecords();
    void errorResultReadsAsUnsuccessful();
};

void TestRecords::loginRecordReader_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("userId");
    QTest::addColumn<QString>("userName");

    // The three required texts without user_id and without braces; most rows insert them through
    // %1 and vary just the member under test.
    const char* base = R"("app_version":"2.0.0","warehouse_name":"Nord","token":"t")";
    // Adds the braces around the members. For rows with valid = false the id and the name are
    // placeholders, since the test returns before comparing them.
    auto row = [&](const char* name, const QString& members, bool valid, qint64 id,
                   const QString& userName) {
        QTest::newRow(name) << QStringLiteral("{") + members + QStringLiteral("}") << valid << id
                            << userName;
    };
    row("complete", QStringLiteral(R"("user_id":42,%1,"userName":"anna")").arg(QLatin1String(base)),
        true, 42, QStringLiteral("anna"));
    // JSON 42.0 is parsed as a floating-point number, not as an integer, and still has to be
    // accepted as 42.
    row("fraction cut toward zero", QStringLiteral(R"("user_id":42.0,%1)").arg(QLatin1String(base)),
        true, 42, QString());
    // Cutting toward zero makes -7.9 into -7; rounding down or to the nearest would give -8.
    row("negative fraction cut toward zero",
        QStringLiteral(R"("user_id":-7.9,%1)").arg(QLatin1String(base)), true, -7, QString());
    // userName is optional: null reads like an absent member and gives an empty text, whereas null
    // for the required token fails below.
    row("userName null gives empty",
        QStringLiteral(R"("user_id":1,%1,"userName":null)").arg(QLatin1String(base)), true, 1,
        QString());
    // A required text is checked for presence and type, not for length.
    row("empty token accepted",
        QStringLiteral(R"("user_id":1,"app_version":"a","warehouse_name":"w","token":"")"), true, 1,
        QString());
    row("user_id as string fails", QStringLiteral(R"("user_id":"42",%1)").arg(QLatin1String(base)),
        false, 0, QString());
    row("user_id missing fails", QLatin1String(base), false, 0, QString());
    row("token missing fails",
        QStringLiteral(R"("user_id":1,"app_version":"a","warehouse_name":"w")"), false, 0,
        QString());
    row("token null fails",
        QStringLiteral(R"("user_id":1,"app_version":"a","warehouse_name":"w","token":null)"), false,
        0, QString());
    row("userName number fails",
        QStringLiteral(R"("user_id":1,%1,"userName":5)").arg(QLatin1String(base)), false, 0,
        QString());
}

void TestRecords::loginRecordReader()
{
    QFETCH(QString, json);
    QFETCH(bool, valid);
    const auto object = boost::json::parse(json.toStdString()).as_object();
    // QFAIL catches a reader that returns normally. Only TypeError is expected, and its message
    // must hold the phrase tested here, so changing that wording breaks these rows.
    if (!valid) {
        try {
            LoginResponseWrapper::fromJson(object);
            QFAIL("reader accepted a broken record");
        } catch (const TypeError& error) {
            QVERIFY(QString::fromUtf8(error.what()).contains(QLatin1String("is not a subtype of")));
        }
        return;
    }
    const auto record = LoginResponseWrapper::fromJson(object);
    QTEST(record.userId, "userId");
    QTEST(record.userName, "userName");
}

// The input lists the members in exactly the reverse of the expected order and has user_id as 7.0.
// The writer must therefore use its own order, not the order received, and write the integer 7.
// The umlauts must come out as plain characters, not as escapes.
void TestRecords::loginRecordWriterKeepsOrderAndInteger()
{
    const auto record = LoginResponseWrapper::fromJson(parseObject(
        R"({"userName":"jörg","token":"secret","warehouse_name":"Süd","app_version":"2","user_id":7.0})"));
    QCOMPARE(
        QString::fromStdString(boost::json::serialize(record.toJson())),
        QStringLiteral(
            R"({"user_id":7,"app_version":"2","warehouse_name":"Süd","token":"secret","userName":"jörg"})"));
}

// Rows with valid = false end in the exception, so their hasData and success values are never
// compared.
void TestRecords::envelope_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("hasData");
    QTest::addColumn<bool>("success");

    const QString product = QStringLiteral(
        R"({"OVP":"No","article_number":"A1","brand_name":"B","lager_number":"L 1"})");
    QTest::newRow("product and success")
        << QStringLiteral(R"({"data":%1,"message":"ok","success":true})").arg(product) << true
        << true << true;
    // An empty object means that there is no product. Handing it to the product reader would
    // throw, because all four texts are required there.
    QTest::newRow("empty data object is no data")
        << QStringLiteral(R"({"data":{},"success":true})") << true << false << true;
    QTest::newRow("null data") << QStringLiteral(R"({"data":null,"success":true})") << true << false
                               << true;
    // A missing success gives false but does not discard the data that came with it.
    QTest::newRow("missing success is false")
        << QStringLiteral(R"({"data":%1})").arg(product) << true << true << false;
    QTest::newRow("data not an object fails")
        << QStringLiteral(R"({"data":[1],"success":true})") << false << false << false;
    QTest::newRow("message not text fails")
        << QStringLiteral(R"({"message":3,"success":true})") << false << false << false;
    // The text "true" is not converted to a boolean.
    QTest::newRow("success not boolean fails")
        << QStringLiteral(R"({"success":"true"})") << false << false << false;
}

void TestRecords::envelope()
{
    QFETCH(QString, json);
    QFETCH(bool, valid);
    const auto object = boost::json::parse(json.toStdString()).as_object();
    // Both directions are covered: a bad row that is read without an exception fails at
    // QVERIFY(valid), and a good row that throws fails in the catch block.
    try {
        // The envelope is generic, so the reader for the data member is passed in as a function.
        const auto envelope = ApiObjResponse<ImgCheckResponseWrapper>::fromJson(
            object, &ImgCheckResponseWrapper::fromJson);
        QVERIFY(valid);
        QTEST(envelope.data.has_value(), "hasData");
        QTEST(envelope.success, "success");
        if (envelope.data)
            QCOMPARE(envelope.data->lagerNumber, QStringLiteral("L 1"));
    } catch (const TypeError&) {
        QVERIFY(!valid);
    }
}

void TestRecords::productRecordNeedsAllFourTexts_data()
{
    QTest::addColumn<QString>("missing");
    for (const char* key : {"OVP", "article_number", "brand_name", "lager_number"})
        QTest::newRow(key) << QString::fromLatin1(key);
}

// Each key is tried in two ways while the other three stay valid: first missing, then present as
// the number 12. An error can thus come only from the key named by the row.
void TestRecords::productRecordNeedsAllFourTexts()
{
    QFETCH(QString, missing);
    auto object =
        parseObject(R"({"OVP":"Yes","article_number":"A","brand_name":"B","lager_number":"L"})");
    QVERIFY_THROWS_EXCEPTION(TypeError, [&] {
        // The key is erased from a copy, so the object used for the second check still has the
        // other members untouched.
        auto withoutKey = object;
        withoutKey.erase(missing.toStdString());
        ImgCheckResponseWrapper::fromJson(withoutKey);
    }());
    object[missing.toStdString()] = 12;
    QVERIFY_THROWS_EXCEPTION(TypeError, ImgCheckResponseWrapper::fromJson(object));
}

// One table serves two record types: the capture record reads path, the support record reads
// message. A row with text therefore carries both keys with the same value, and each reader has to
// ignore the key of the other.
void TestRecords::captureAndSupportRecords_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("text");    // path or message; "<absent>" when absent
    QTest::addColumn<QString>("success"); // "true", "false" or "<absent>"

    QTest::newRow("success with text")
        << QStringLiteral(R"({"success":true,"path":"QUJD","message":"QUJD"})") << true
        << QStringLiteral("QUJD") << QStringLiteral("true");
    QTest::newRow("success without text") << QStringLiteral(R"({"success":true})") << true
                                          << QStringLiteral("<absent>") << QStringLiteral("true");
    QTest::newRow("nothing") << QStringLiteral("{}") << true << QStringLiteral("<absent>")
                             << QStringLiteral("<absent>");
    QTest::newRow("nulls") << QStringLiteral(R"({"success":null,"path":null,"message":null})")
                           << true << QStringLiteral("<absent>") << QStringLiteral("<absent>");
    QTest::newRow("success as text fails")
        << QStringLiteral(R"({"success":"yes"})") << false << QString() << QString();
    // Both members are wrong here because each reader looks at only one of them and both must
    // throw.
    QTest::newRow("text as number fails")
        << QStringLiteral(R"({"path":1,"message":1})") << false << QString() << QString();
}

void TestRecords::captureAndSupportRecords()
{
    QFETCH(QString, json);
    QFETCH(bool, valid);
    QFETCH(QString, text);
    QFETCH(QString, success);
    const auto object = boost::json::parse(json.toStdString()).as_object();
    // Keeps the three states of an optional boolean apart, so an absent success cannot pass for
    // false.
    auto successText = [](const std::optional<bool>& value) {
        return value ? (*value ? QStringLiteral("true") : QStringLiteral("false"))
                     : QStringLiteral("<absent>");
    };
    if (!valid) {
        QVERIFY_THROWS_EXCEPTION(TypeError, GetCameraImgResWrapper::fromJson(object));
        QVERIFY_THROWS_EXCEPTION(TypeError, SupportResponseWrapper::fromJson(object));
        return;
    }
    const auto capture = GetCameraImgResWrapper::fromJson(object);
    // The marker "<absent>" tells a missing text from an empty one, which would compare as "".
    QCOMPARE(capture.path ? QString::fromUtf8(*capture.path) : QStringLiteral("<absent>"), text);
    QCOMPARE(successText(capture.success), success);
    const auto support = SupportResponseWrapper::fromJson(object);
    QCOMPARE(support.message.value_or(QStringLiteral("<absent>")), text);
    QCOMPARE(successText(support.success), success);
}

// The same error answer goes through all three readers. None may throw over members it does not
// know, such as code. The envelope and the capture record end up without content, while the
// support record keeps the message.
void TestRecords::errorResultReadsAsUnsuccessful()
{
    const auto error = parseObject(R"({"success":false,"message":"Not found","code":404})");
    const auto envelope = ApiObjResponse<ImgCheckResponseWrapper>::fromJson(
        error, &ImgCheckResponseWrapper::fromJson);
    QVERIFY(!envelope.data);
    QVERIFY(!envelope.success);
    const auto capture = GetCameraImgResWrapper::fromJson(error);
    QVERIFY(!capture.path);
    QCOMPARE(capture.success, std::optional<bool>(false));
    const auto support = SupportResponseWrapper::fromJson(error);
    QCOMPARE(support.message, std::optional<QString>(QStringLiteral("Not found")));
    QCOMPARE(support.success, std::optional<bool>(false));
}

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
