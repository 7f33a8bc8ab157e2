// The multipart/form-data encoder, read back by the strict reader that the tests and the
// simulator share; that reader's refusal of malformed bodies, so it cannot hide an encoder
// fault, and what each of its framings allows around the parts.

#include "peers/multipart_form_reader.h"
#include "platform/http/multipart_form_data.h"

#include <QtTest>

// Builds forms with MultipartFormData and reads them back with MultipartFormReader, then feeds the
// reader handwritten bodies to find where it draws the line. The encoder test hands the reader the
// form's own content type, so the boundary travels as it would in a request. The two table-driven
// tests take their rows from the slot of the same name ending in _data, which Qt Test runs first.
// Rows refused in the default framing show that a successful read back means something.
class TestHttpMultipart : public QObject {
    Q_OBJECT

private slots:
    void encodesPartsThatParseBack();
    void everyBodyDrawsItsOwnBoundary();
    void parserRefusesMalformedBodies_data();
    void parserRefusesMalformedBodies();
    void framings_data();
    void framings();
};

void TestHttpMultipart::encodesPartsThatParseBack()
{
    // The first content ends in a blank line, the same bytes that end a part's head, so it comes
    // back whole only if the content is delimited by the boundary. The third part is an empty
    // file, which must not be dropped.
    MultipartFormData form;
    form.addFile(QStringLiteral("image"), QStringLiteral("P1.jpg"),
                 QStringLiteral("application/octet-stream"), QByteArray("\xff\xd8\r\n\r\n", 6));
    form.addField(QStringLiteral("note"), QStringLiteral("Grüße"));
    form.addFile(QStringLiteral("odd \"name\""), QStringLiteral("a\r\nb.txt"),
                 QStringLiteral("text/plain"), QByteArray());

    const QByteArray body = form.encode();
    // The size is also available apart from the encoding and must match the encoded body to the
    // byte.
    QCOMPARE(form.encodedSize(), body.size());
    QCOMPARE(form.contentType(), QStringLiteral("multipart/form-data; boundary=") +
                                     QString::fromLatin1(form.boundary()));

    const MultipartFormReader::Result parsed =
        MultipartFormReader::read(form.contentType().toLatin1(), body);
    QVERIFY2(parsed.ok, qPrintable(parsed.error));
    // A failed check leaves the function, so the indexing below never runs on a shorter list.
    QCOMPARE(parsed.parts.size(), 3);
    QCOMPARE(parsed.parts[0].name, QStringLiteral("image"));
    QCOMPARE(parsed.parts[0].fileName, std::optional<QString>("P1.jpg"));
    QCOMPARE(parsed.parts[0].contentType, QByteArray("application/octet-stream"));
    QCOMPARE(parsed.parts[0].content, QByteArray("\xff\xd8\r\n\r\n", 6));
    QCOMPARE(parsed.parts[1].name, QStringLiteral("note"));
    // A plain field differs from a file by having no file name at all, which is not the same as an
    // empty one, and it carries no content type.
    QCOMPARE(parsed.parts[1].fileName, std::nullopt);
    QCOMPARE(parsed.parts[1].contentType, QByteArray());
    QCOMPARE(parsed.parts[1].content, QStringLiteral("Grüße").toUtf8());
    // Quotes and line breaks cannot appear raw inside a quoted parameter.
    QCOMPARE(parsed.parts[2].name, QStringLiteral("odd %22name%22"));
    // CR becomes %0D and LF becomes %0A, and the reader hands these back undecoded, so the escaped
    // form is what is expected.
    QCOMPARE(parsed.parts[2].fileName, std::optional<QString>("a%0D%0Ab.txt"));
    QCOMPARE(parsed.parts[2].content, QByteArray());
}

void TestHttpMultipart::everyBodyDrawsItsOwnBoundary()
{
    // The boundary exists from construction, before any part is added, and does not depend on the
    // content.
    const MultipartFormData first;
    const MultipartFormData second;
    QVERIFY(first.boundary() != second.boundary());
    // RFC 2046 allows a boundary at most 70 characters.
    QVERIFY(first.boundary().size() >= 27 && first.boundary().size() <= 70);
}

void TestHttpMultipart::parserRefusesMalformedBodies_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");

    // These two are well formed. A row combines them with one defect, so that a refusal can be
    // traced to that defect.
    const QByteArray type = "multipart/form-data; boundary=b0";
    const QByteArray part = "Content-Disposition: form-data; name=\"f\"\r\n\r\nx";
    QTest::newRow("not form-data")
        << QByteArray("multipart/mixed; boundary=b0") << "--b0\r\n" + part + "\r\n--b0--\r\n";
    QTest::newRow("no boundary parameter")
        << QByteArray("multipart/form-data") << "--b0\r\n" + part + "\r\n--b0--\r\n";
    QTest::newRow("preamble") << type << "hello\r\n--b0\r\n" + part + "\r\n--b0--\r\n";
    QTest::newRow("no closing boundary") << type << "--b0\r\n" + part + "\r\n";
    // The QByteArray around the literal is required: a bare literal would be stored as a QString,
    // which does not fit the column's type.
    QTest::newRow("bare LF line ends")
        << type << QByteArray("--b0\nContent-Disposition: form-data; name=\"f\"\n\nx\n--b0--\n");
    QTest::newRow("part without name")
        << type << QByteArray("--b0\r\nContent-Disposition: form-data\r\n\r\nx\r\n--b0--\r\n");
    QTest::newRow("part without disposition")
        << type << QByteArray("--b0\r\nContent-Type: text/plain\r\n\r\nx\r\n--b0--\r\n");
    QTest::newRow("data after the end") << type << "--b0\r\n" + part + "\r\n--b0--\r\nmore";
    // The quotes are legal, but they enclose b1 while the body is divided by b0, so no boundary is
    // found where one is expected.
    QTest::newRow("boundary quoted but different")
        << QByteArray("multipart/form-data; boundary=\"b1\"")
        << "--b0\r\n" + part + "\r\n--b0--\r\n";
}

void TestHttpMultipart::parserRefusesMalformedBodies()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);

    const MultipartFormReader::Result parsed = MultipartFormReader::read(contentType, body);
    QVERIFY(!parsed.ok);
    // A refusal must also give a reason, since the other tests print it when a read fails
    // unexpectedly.
    QVERIFY(!parsed.error.isEmpty());
}

void TestHttpMultipart::framings_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("tolerantParts");

    const QByteArray part = "Content-Disposition: form-data; name=\"f\"\r\n\r\nx";
    QTest::newRow("preamble") << "hello\r\n--b0\r\n" + part + "\r\n--b0--\r\n" << 1;
    // Spaces and tabs between a boundary and its line end are tried on both the opening and the
    // closing line.
    QTest::newRow("padding after a boundary") << "--b0 \t\r\n" + part + "\r\n--b0-- \r\n" << 1;
    QTest::newRow("epilogue") << "--b0\r\n" + part + "\r\n--b0--\r\nbye" << 1;
    // The closing boundary comes first, so the tolerant framing succeeds with an empty list of
    // parts.
    QTest::newRow("no part") << QByteArray("--b0--\r\n") << 0;
}

// The exact framing (what our encoder writes) refuses every byte around the parts; the
// tolerant one (the simulator's storage service) takes what RFC 2046 allows a sender.
void TestHttpMultipart::framings()
{
    QFETCH(QByteArray, body);
    QFETCH(int, tolerantParts);
    const QByteArray type = "multipart/form-data; boundary=b0";

    // Without a third argument the reader uses the exact framing, so each row has to fail here and
    // pass in the tolerant call below.
    const MultipartFormReader::Result exact = MultipartFormReader::read(type, body);
    QVERIFY(!exact.ok);
    QVERIFY(!exact.error.isEmpty());
    const MultipartFormReader::Result tolerant =
        MultipartFormReader::read(type, body, MultipartFormReader::Framing::Tolerant);
    QVERIFY2(tolerant.ok, qPrintable(tolerant.error));
    QCOMPARE(tolerant.parts.size(), qsizetype(tolerantParts));
    // The row without parts must skip this, as first() needs a non-empty list. Getting exactly "x"
    // shows that no preamble, padding or epilogue leaked into the content.
    if (tolerantParts > 0)
        QCOMPARE(tolerant.parts.first().content, QByteArray("x"));
}

QTEST_MAIN(TestHttpMultipart)
#include "tst_http_multipart.moc"
