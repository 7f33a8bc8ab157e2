/*
 * Runs each JSON text through CaptureAnswerReader::read twice, once from shared bytes and once
 * from bytes that the call alone owns, and once through the general parser. outcome() folds the
 * record or the error of each run into one string, so a plain string comparison covers both
 * results and messages. A final test with a photo of several megabytes checks that the text
 * arrives whole, that a shared answer stays as it was and that a solely owned one gives its
 * storage to the record.
 */
#include "platform/errors/format_exception.h"
#include "platform/errors/type_error.h"
#include "platform/http/response_decoding.h"
#include "wrapper/camera/capture_answer_reader.h"
#include "wrapper/json_fields.h"

#include <QTest>

#include <boost/json.hpp>

#include <functional>
#include <string>

// The streaming reader against the general path it replaces for capture answers: parse, check
// for an object, read the record. Both must give the same record or the same error, whether the
// reader copies the photo out of a shared answer or reuses an answer it alone holds.
class TestCaptureAnswerReader : public QObject {
    Q_OBJECT

private slots:
    void agreesWithTheGeneralReader_data();
    void agreesWithTheGeneralReader();
    void keepsALargePhotoWhole();
};

namespace {

// Gives "ok " and the record as JSON, or "format " or "type " and the error's message. Another
// kind of exception is not caught here and so fails the test instead of counting as an agreed
// outcome.
std::string outcome(const std::function<GetCameraImgResWrapper()>& read)
{
    try {
        return "ok " + boost::json::serialize(read().toJson());
    } catch (const FormatException& error) {
        return std::string("format ") + error.what();
    } catch (const TypeError& error) {
        return std::string("type ") + error.what();
    }
}

std::string general(const QByteArray& bytes)
{
    return outcome([&] {
        const boost::json::value value =
            parseJsonText(std::string_view(bytes.constData(), size_t(bytes.size())));
        return GetCameraImgResWrapper::fromJson(JsonFields::asObject(value, "capture answer"));
    });
}

} // namespace

void TestCaptureAnswerReader::agreesWithTheGeneralReader_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("expectedStart");

    QTest::newRow("photo") << QByteArray(R"({"success":true,"path":"QUJD"})") << QByteArray("ok");
    QTest::newRow("path first, empty")
        << QByteArray(R"({"path":"","success":true})") << QByteArray("ok");
    QTest::newRow("escapes in the text")
        << QByteArray(R"({"path":"QU\/J\u0044","success":true})") << QByteArray("ok");
    QTest::newRow("members absent") << QByteArray("{}") << QByteArray("ok");
    QTest::newRow("members null") << QByteArray(R"({"path":null,"success":null})")
                                  << QByteArray("ok");
    QTest::newRow("a repeated key keeps its last value")
        << QByteArray(R"({"path":"QUJD","success":true,"path":"RA==","success":false})")
        << QByteArray("ok");
    QTest::newRow("repeated, last one null")
        << QByteArray(R"({"path":"QUJD","path":null})") << QByteArray("ok");
    // A "path" or "success" inside data or list must not count: the nested path 1 would otherwise
    // raise a type error, while the root has only success, true.
    QTest::newRow("nested members are not the record's")
        << QByteArray(R"({"data":{"path":1,"success":"x"},"list":[{"path":2}],"success":true})")
        << QByteArray("ok");
    QTest::newRow("path of the wrong type")
        << QByteArray(R"({"path":12,"success":true})") << QByteArray("type");
    QTest::newRow("path an object") << QByteArray(R"({"path":{"a":"b"}})") << QByteArray("type");
    // success comes first in the text, yet both readers must blame the same member, because the
    // whole message is compared.
    QTest::newRow("both wrong: path is named")
        << QByteArray(R"({"success":"yes","path":[1]})") << QByteArray("type");
    QTest::newRow("success a number") << QByteArray(R"({"success":1.5})") << QByteArray("type");
    QTest::newRow("root array") << QByteArray(R"(["path"])") << QByteArray("type");
    QTest::newRow("root text") << QByteArray(R"("QUJD")") << QByteArray("type");
    QTest::newRow("root number") << QByteArray("42") << QByteArray("type");
    QTest::newRow("root null") << QByteArray("null") << QByteArray("type");
    QTest::newRow("malformed") << QByteArray(R"({"path":"QUJD")") << QByteArray("format");
    QTest::newRow("trailing data") << QByteArray(R"({"path":"QUJD"} {})") << QByteArray("format");
    QTest::newRow("bad UTF-8") << QByteArray("{\"path\":\"\xff\"}") << QByteArray("format");
    // Forty arrays, correctly closed, so only a limit on nesting can make this a format error.
    QTest::newRow("too deep") << QByteArray(40, '[') + QByteArray(40, ']') << QByteArray("format");
    QTest::newRow("empty") << QByteArray() << QByteArray("format");
}

void TestCaptureAnswerReader::agreesWithTheGeneralReader()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, expectedStart);
    const std::string streamed = outcome([&] { return CaptureAnswerReader::read(json); });
    QCOMPARE(QByteArray::fromStdString(streamed), QByteArray::fromStdString(general(json)));
    // Agreement alone would also pass if both readers were wrong in the same way, so the kind of
    // outcome is pinned too.
    QVERIFY2(QByteArray::fromStdString(streamed).startsWith(expectedStart), streamed.c_str());
    // This constructor copies the bytes into new storage, and the temporary is its only holder.
    const std::string inPlace = outcome(
        [&] { return CaptureAnswerReader::read(QByteArray(json.constData(), json.size())); });
    QCOMPARE(QByteArray::fromStdString(inPlace), QByteArray::fromStdString(streamed));
}

void TestCaptureAnswerReader::keepsALargePhotoWhole()
{
    QByteArray photo(3 * 1024 * 1024, '\0');
    // i * 7 alone repeats every 256 bytes; i / 13 breaks that period (byte 0 is 0, byte 256 is
    // 19), so a lost or shifted block shows up.
    for (qsizetype i = 0; i < photo.size(); ++i)
        photo[i] = char(i * 7 + i / 13);
    const QByteArray text = photo.toBase64();
    const QByteArray answer = R"({"success":true,"path":")" + text + R"("})";

    const GetCameraImgResWrapper copied = CaptureAnswerReader::read(answer);
    QCOMPARE(copied.success, std::optional<bool>(true));
    QVERIFY(copied.path);
    QVERIFY(*copied.path == text);
    // The photo's first byte is 0, so its Base64 text begins with A. A reader that moved the text
    // inside the shared storage would change this head.
    const QByteArray head = "{\"success\":true,\"path\":\"A";
    QCOMPARE(answer.left(head.size()), head); // left as it was

    QByteArray only(answer.constData(), answer.size());
    // The photo text starts at byte 24 of the answer, yet the record's path must start at this
    // very address: the text has to be moved to the front of the same storage.
    const char* const storage = only.constData();
    const GetCameraImgResWrapper reused = CaptureAnswerReader::read(std::move(only));
    QVERIFY(reused.path);
    QVERIFY(*reused.path == text);
    QCOMPARE(reused.path->constData(), storage); // no photo-sized copy
}

QTEST_APPLESS_MAIN(TestCaptureAnswerReader)
#include "tst_capture_answer_reader.moc"
