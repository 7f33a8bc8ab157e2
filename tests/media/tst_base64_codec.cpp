// Strict base64 decoding: RFC 4648 vectors, every kind of non-canonical text, agreement with Qt.
#include "media/base64_codec.h"

#include <QRandomGenerator>
#include <QTest>

// Checks the strict base64 decoder through its three entry points: decodeStrict, which returns an
// optional, decodeStrictInto, which fills a caller's buffer, and isValid, which only judges. Fixed
// tables cover texts that must decode and texts that must be refused, and seeded random data
// compares the results with Qt's own codec. The last two tests cover the buffer: its memory is
// reused when nobody shares it, and copies that do share it stay untouched.
class TestBase64Codec : public QObject {
    Q_OBJECT

private slots:
    void rfcVectors_data();
    void rfcVectors();
    void rejectsNonCanonicalText_data();
    void rejectsNonCanonicalText();
    void agreesWithQtOnRandomData();
    void decodeIntoReusesUnsharedBuffer();
    void decodeIntoLeavesSharedCopiesAlone();
};

void TestBase64Codec::rfcVectors_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QByteArray("") << QByteArray("");
    QTest::newRow("f") << QByteArray("Zg==") << QByteArray("f");
    QTest::newRow("fo") << QByteArray("Zm8=") << QByteArray("fo");
    QTest::newRow("foo") << QByteArray("Zm9v") << QByteArray("foo");
    QTest::newRow("foob") << QByteArray("Zm9vYg==") << QByteArray("foob");
    QTest::newRow("fooba") << QByteArray("Zm9vYmE=") << QByteArray("fooba");
    QTest::newRow("foobar") << QByteArray("Zm9vYmFy") << QByteArray("foobar");
    // 64 characters without padding give 48 bytes. The first group, ABCD, holds the values 0, 1, 2
    // and 3, which pack into 00 10 83.
    QTest::newRow("all 64 characters")
        << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
        << QByteArray::fromHex("00108310518720928b30d38f41149351559761969b71d79f8218a39259a7a29a"
                               "abb2dbafc31cb3d35db7e39ebbf3dfbf");
    QTest::newRow("high bytes") << QByteArray("/+7dzA==") << QByteArray::fromHex("ffeeddcc");
}

void TestBase64Codec::rfcVectors()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);

    const std::optional<QByteArray> decoded = Base64Codec::decodeStrict(text);
    QVERIFY(decoded.has_value());
    QCOMPARE(*decoded, bytes);
    QVERIFY(Base64Codec::isValid(text));
    // Encoding the bytes again must give the same text, which proves that the row itself is
    // canonical.
    QCOMPARE(bytes.toBase64(), text);
}

void TestBase64Codec::rejectsNonCanonicalText_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("one char") << QByteArray("Z");
    QTest::newRow("missing padding") << QByteArray("Zg");
    QTest::newRow("one pad of two missing") << QByteArray("Zg=");
    QTest::newRow("five chars") << QByteArray("Zm9vY");
    QTest::newRow("three pads") << QByteArray("Z===");
    QTest::newRow("only pads") << QByteArray("====");
    QTest::newRow("pad in middle of group") << QByteArray("Zm=v");
    QTest::newRow("pad then char") << QByteArray("Zg=a");
    // Each group is well formed by itself; only its position is wrong, since padding may end just
    // the last group.
    QTest::newRow("padded group before the last") << QByteArray("Zg==Zm9v");
    QTest::newRow("pad run across groups") << QByteArray("Zm9vYg====");
    // "Zh==" carries the byte of "Zg==", but the four bits left over are 0001 instead of zero.
    // Accepting it would let two texts stand for the same data.
    QTest::newRow("pad bits set, one byte") << QByteArray("Zh==");
    QTest::newRow("pad bits set, two bytes") << QByteArray("Zm9=");
    QTest::newRow("space") << QByteArray("Zm9v Zm9v");
    QTest::newRow("trailing newline") << QByteArray("Zm9vYmFy\n");
    QTest::newRow("line break inside") << QByteArray("Zm9v\r\nYmFy");
    QTest::newRow("url-safe minus") << QByteArray("-_7dzA==");
    QTest::newRow("url-safe underscore") << QByteArray("ab_d");
    // The explicit length keeps the NUL and what follows; without it the text would end at "Zm"
    // and be refused for its length instead.
    QTest::newRow("NUL") << QByteArray("Zm\0v", 4);
    QTest::newRow("non-ASCII") << QByteArray("Zm9v\xC3\xA4Zm");
    // 0xD6 without its top bit is 0x56, the letter V, so a decoder that masked to seven bits would
    // read a valid "Zm9V".
    QTest::newRow("high byte that masks to a letter") << QByteArray("Zm9\xD6");
    QTest::newRow("bad char in last full group") << QByteArray("Zm9vYmF*");
    QTest::newRow("bad char before padding") << QByteArray("Zm9vY*==");
}

void TestBase64Codec::rejectsNonCanonicalText()
{
    QFETCH(QByteArray, text);

    QVERIFY(!Base64Codec::decodeStrict(text).has_value());
    QVERIFY(!Base64Codec::isValid(text));
    // Starts with content so that a refusal which left the old bytes in place would show.
    QByteArray out("previous content");
    QVERIFY(!Base64Codec::decodeStrictInto(text, out));
    QVERIFY(out.isEmpty());
}

// Round trips of random data, then single-byte corruptions of them: whatever this decoder
// accepts, Qt's decoder must accept with the same bytes (ours is the stricter one).
void TestBase64Codec::agreesWithQtOnRandomData()
{
    // The fixed seed makes every run use the same data, so a failure can be repeated.
    QRandomGenerator random(4648);
    // Kept across the rounds, so it meets both longer and shorter results, and leftovers of an
    // earlier round would show up.
    QByteArray reused;
    for (int round = 0; round < 400; ++round) {
        // The lengths run from 0 to 1999, which takes in the empty array and every padding case.
        QByteArray bytes(random.bounded(0, 2000), Qt::Uninitialized);
        for (char& byte : bytes)
            byte = static_cast<char>(random.bounded(256));
        QByteArray text = bytes.toBase64();

        QCOMPARE(Base64Codec::decodeStrict(text).value_or("<rejected>"), bytes);
        QVERIFY(Base64Codec::decodeStrictInto(text, reused));
        QCOMPARE(reused, bytes);

        // An empty text has no byte to corrupt.
        if (text.isEmpty())
            continue;
        // The new byte may be another base64 letter or even the old one, so the text can still be
        // valid and a refusal is not demanded.
        text[random.bounded(text.size())] = static_cast<char>(random.bounded(256));
        // Without this flag Qt skips invalid characters instead of reporting them.
        const auto qt =
            QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (const std::optional<QByteArray> ours = Base64Codec::decodeStrict(text)) {
            QVERIFY2(qt.decodingStatus == QByteArray::Base64DecodingStatus::Ok, text.constData());
            QCOMPARE(*ours, qt.decoded);
        }
    }
}

void TestBase64Codec::decodeIntoReusesUnsharedBuffer()
{
    QByteArray out(1024, 'x');
    // constData() does not detach, so this is the address of the buffer itself, for comparison
    // after each decode.
    const char* const storage = out.constData();

    QVERIFY(Base64Codec::decodeStrictInto("Zm9vYmFy", out));
    QCOMPARE(out, QByteArray("foobar"));
    QCOMPARE(out.constData(), storage);

    // The refusal must empty the buffer yet keep its memory, as the unchanged address after the
    // next decode shows.
    QVERIFY(!Base64Codec::decodeStrictInto("Zm9v!", out));
    QVERIFY(out.isEmpty());
    QVERIFY(Base64Codec::decodeStrictInto("Zm8=", out));
    QCOMPARE(out, QByteArray("fo"));
    QCOMPARE(out.constData(), storage);
}

void TestBase64Codec::decodeIntoLeavesSharedCopiesAlone()
{
    QByteArray out(64, 'x');
    // Both arrays share one block of memory until one is modified, so decoding in place without
    // detaching would overwrite this copy too.
    const QByteArray copy = out;

    QVERIFY(Base64Codec::decodeStrictInto("Zm9vYmFy", out));
    QCOMPARE(out, QByteArray("foobar"));
    QCOMPARE(copy, QByteArray(64, 'x'));

    // Shares its memory with the copy again: emptying the output on a refusal must not reach the
    // copy either.
    QByteArray failing = copy;
    QVERIFY(!Base64Codec::decodeStrictInto("Zm9", failing));
    QVERIFY(failing.isEmpty());
    QCOMPARE(copy, QByteArray(64, 'x'));
}

QTEST_MAIN(TestBase64Codec)
#include "tst_base64_codec.moc"
