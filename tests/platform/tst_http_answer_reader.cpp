// The answer reader of uploads on their own connection, on its own: well-formed answers in every
// framing, and hostile ones that must fail rather than count as a success, each fed whole, in
// odd pieces and a byte at a time.

#include "platform/http/http_answer_reader.h"

#include <QtTest>

namespace {

// Feeds raw HTTP/1.x answers to an HttpAnswerReader and boils the result down to one string that a
// table row can state. A row names the bytes, whether the connection closes after them and whether
// the request was HEAD; the shared driver cuts the bytes into reads, joins the body pieces and
// asks for failure before completeness. Each row runs at three read sizes with a fresh reader each
// time, since a reader keeps its place between reads. Two further tests drive a reader directly,
// for the kept header fields and for body pieces that point into the read they came from.
const char* faultName(HttpAnswerReader::Fault fault)
{
    switch (fault) {
    case HttpAnswerReader::Fault::None:
        return "none";
    case HttpAnswerReader::Fault::Malformed:
        return "malformed";
    case HttpAnswerReader::Fault::TooLarge:
        return "too large";
    case HttpAnswerReader::Fault::Truncated:
        return "truncated";
    }
    // The switch has no default, so a compiler that checks enum switches can point out a fault
    // added later.
    return "?";
}

// "<status> <reason>|<body>" once complete; else the fault's name, or "incomplete".
QString readAnswer(const QByteArray& answer, qsizetype pieceSize, bool close, bool headRequest,
                   qint64 limit)
{
    HttpAnswerReader reader(headRequest, limit);
    QByteArray body;
    // Reading goes on after a fault or the end of the answer, so the reader must hand out nothing
    // for surplus bytes. The 43 bytes of the first row at piece size 7 make seven reads, the last
    // holding just the final "o".
    for (qsizetype at = 0; at < answer.size(); at += pieceSize) {
        for (const QByteArray& piece : reader.read(answer.mid(at, pieceSize)))
            body += piece;
    }
    if (close)
        reader.closeInput();
    // A fault is asked for first, so body bytes already collected cannot make a failed answer look
    // like a partial success.
    if (reader.hasFailed())
        return QString::fromLatin1(faultName(reader.fault()));
    if (!reader.isComplete())
        return QStringLiteral("incomplete");
    // The last two texts go in through one call, so a percent sign and digit in the reason are not
    // taken for a place to fill.
    return QStringLiteral("%1 %2|%3")
        .arg(reader.status())
        .arg(QString::fromLatin1(reader.reason()), QString::fromLatin1(body));
}

const QByteArray kOk = "HTTP/1.1 200 OK\r\n";

} // namespace

class TestHttpAnswerReader : public QObject {
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void headersAsSent();
    void bodyPiecesShareTheirRead();
};

void TestHttpAnswerReader::answers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("close"); // the connection closes after the bytes
    QTest::addColumn<bool>("headRequest");
    QTest::addColumn<QString>("expected");

    auto row = [](const char* name, const QByteArray& answer, const char* expected,
                  bool close = false, bool headRequest = false) {
        QTest::newRow(name) << answer << close << headRequest << QString::fromLatin1(expected);
    };
    row("declared length", kOk + "Content-Length: 5\r\n\r\nhello", "200 OK|hello");
    row("bytes after the answer are left alone", kOk + "Content-Length: 2\r\n\r\nhiXYZ",
        "200 OK|hi");
    row("equal repeated lengths", kOk + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nhi",
        "200 OK|hi");
    // A is hexadecimal for the 10 bytes of "llo, world". The extension and the blank after the
    // size are skipped, and the trailer adds nothing to the body.
    row("chunked, extension and trailer",
        kOk + "Transfer-Encoding: chunked\r\n\r\n2;a=b\r\nhe\r\nA \r\nllo, world\r\n0\r\nT: "
              "v\r\n\r\n",
        "200 OK|hello, world");
    // Were the length of 99 used, the row would end incomplete. The gzip coding stays undecoded:
    // the body is handed on as framed.
    row("chunked wins over a length",
        kOk + "Content-Length: 99\r\nTransfer-Encoding: gzip, chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
        "200 OK|x");
    row("a coding other than chunked: read until close", kOk + "Transfer-Encoding: gzip\r\n\r\nraw",
        "200 OK|raw", true);
    row("until close", kOk + "\r\nto the end", "200 OK|to the end", true);
    // The 100 and 102 heads are passed over, and the status and framing come from the 201.
    row("interim heads first",
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\nHTTP/1.0 201 "
        "Created\r\nContent-Length: 1\r\n\r\n!",
        "201 Created|!");
    // A 204 has no body whatever length it declares, so the reader must not wait for five bytes.
    row("no content", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", "204 No Content|");
    row("answer to HEAD", kOk + "Content-Length: 5\r\n\r\n", "200 OK|", false, true);
    row("no reason", "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n", "200 |");
    row("folded header line", kOk + "X: a\r\n b\r\nContent-Length: 0\r\n\r\n", "200 OK|");

    // A failure must never read as a success.
    row("four-digit status", "HTTP/1.1 2000 OK\r\nContent-Length: 0\r\n\r\n", "malformed");
    row("letter after the status", "HTTP/1.1 200x\r\nContent-Length: 0\r\n\r\n", "malformed");
    row("two-digit status", "HTTP/1.1 20 OK\r\nContent-Length: 0\r\n\r\n", "malformed");
    row("status out of range", "HTTP/1.1 999 X\r\nContent-Length: 0\r\n\r\n", "malformed");
    row("not HTTP/1.x", "HTTP/2 200\r\nContent-Length: 0\r\n\r\n", "malformed");
    row("not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", "malformed");
    row("control character in the reason", "HTTP/1.1 200 O\x01K\r\n\r\n", "malformed");
    row("space before the colon", kOk + "Content-Length : 0\r\n\r\n", "malformed");
    row("line without a colon", kOk + "Content-Length 0\r\n\r\n", "malformed");
    row("bare line feed in a value", kOk + "X: a\nContent-Length: 0\r\n\r\n", "malformed");
    // The explicit length of 10 keeps the NUL; the constructor would otherwise stop at it.
    row("NUL in a value", kOk + QByteArray("X: a\0b\r\n\r\n", 10), "malformed");
    row("fold without a line before", kOk.chopped(2) + "\r\n x\r\n\r\n", "malformed");
    row("differing lengths", kOk + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nhi", "malformed");
    row("signed length", kOk + "Content-Length: +2\r\n\r\nhi", "malformed");
    // 10^18 would still fit a qint64, yet it is expected as malformed, not as too large like 1001
    // below.
    row("length of 19 digits", kOk + "Content-Length: 1000000000000000000\r\n\r\n", "malformed");
    row("chunked before another coding", kOk + "Transfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n",
        "malformed");
    row("chunked twice", kOk + "Transfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n", "malformed");
    row("switching protocols unasked", "HTTP/1.1 101 Switching Protocols\r\n\r\n", "malformed");
    row("chunk size not hex", kOk + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", "malformed");
    row("chunk size with junk", kOk + "Transfer-Encoding: chunked\r\n\r\n1 x\r\na\r\n",
        "malformed");
    row("chunk without its line end", kOk + "Transfer-Encoding: chunked\r\n\r\n1\r\nab\r\n",
        "malformed");
    row("malformed trailer", kOk + "Transfer-Encoding: chunked\r\n\r\n0\r\nno colon\r\n\r\n",
        "malformed");

    // Bounded in every state; the body limit here is 1000 bytes.
    QByteArray fields = kOk;
    // The names must differ, because repeated names join into one field. Together with
    // Content-Length this fills the allowance exactly.
    for (int i = 0; i < HttpAnswerReader::kMaxHeaderFields - 1; ++i)
        fields += "F" + QByteArray::number(i) + ":\r\n";
    row("as many header lines as allowed", fields + "Content-Length: 0\r\n\r\n", "200 OK|");
    row("one header line too many", fields + "F: x\r\nContent-Length: 0\r\n\r\n", "too large");
    row("repeated lines are one field",
        kOk + QByteArray("X: v\r\n").repeated(5000) + "Content-Length: 0\r\n\r\n", "200 OK|");
    row("head too large", kOk + "X: " + QByteArray(70000, 'x') + "\r\n\r\n", "too large");
    row("head without an end", kOk + "X: " + QByteArray(70000, 'x'), "too large");
    // Each interim head is a small 25 bytes, but 3000 of them make 75000, so the head bound must
    // run across heads rather than start anew.
    row("interim heads too large",
        QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(3000) + kOk + "\r\n", "too large");
    row("declared length too large", kOk + "Content-Length: 1001\r\n\r\n", "too large");
    row("body until close too large", kOk + "\r\n" + QByteArray(1001, 'x'), "too large", true);
    // 3e8 is 1000, the limit itself, but its size line counts too, and the answer fails before any
    // chunk data arrives.
    row("chunk announced too large", kOk + "Transfer-Encoding: chunked\r\n\r\n3e8\r\n",
        "too large");
    row("chunk size of 16 digits",
        kOk + "Transfer-Encoding: chunked\r\n\r\n0000000000000001\r\nx\r\n0\r\n\r\n", "too large");
    row("endless chunk size line",
        kOk + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray(2000, '0'), "too large");
    // The payload is 200 bytes, but 200 chunks of six bytes each come to 1200 on the wire.
    row("framing counts against the limit",
        kOk + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray("1\r\nx\r\n").repeated(200) +
            "0\r\n\r\n",
        "too large");
    row("endless trailers",
        kOk + "Transfer-Encoding: chunked\r\n\r\n0\r\n" + QByteArray("T: x\r\n").repeated(200),
        "too large");

    row("closed in the head", kOk + "Content-Le", "truncated", true);
    row("closed in the body", kOk + "Content-Length: 5\r\n\r\nhel", "truncated", true);
    row("closed in a chunk", kOk + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", "truncated", true);
    row("not yet ended", kOk + "Content-Length: 5\r\n\r\nhel", "incomplete");
}

void TestHttpAnswerReader::answers()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, close);
    QFETCH(bool, headRequest);
    QFETCH(QString, expected);

    // Wherever the reads split the answer, it reads the same.
    for (const qsizetype pieceSize : {answer.size(), qsizetype(7), qsizetype(1)}) {
        QCOMPARE(readAnswer(answer, pieceSize, close, headRequest, 1000), expected);
    }
}

void TestHttpAnswerReader::headersAsSent()
{
    HttpAnswerReader reader;
    reader.read("HTTP/1.1 201 Created Here\r\nContent-Type:application/json \r\nSet-Cookie: a\r\n"
                "X-Folded: one\r\n\t two\r\nset-cookie: b\r\nContent-Length: 0\r\n\r\n");
    QVERIFY(reader.isComplete());
    QCOMPARE(reader.status(), 201);
    QCOMPARE(reader.reason(), QByteArray("Created Here"));
    // Five fields were sent, but the two cookies join under the first one's spelling and place.
    QCOMPARE(reader.fields().size(), 4);
    QCOMPARE(reader.fields().at(0).name, QByteArray("Content-Type"));
    QCOMPARE(reader.fields().at(0).value, QByteArray("application/json"));
    QCOMPARE(reader.fields().at(1).name, QByteArray("Set-Cookie"));
    QCOMPARE(reader.fields().at(1).value, QByteArray("a, b"));
    // Looked up in another letter case; the line break, tab and blank of the fold shrink to one
    // space.
    QCOMPARE(reader.field("x-folded"), QByteArray("one two"));
}

// A photo's answer is small, but the reader must not copy what it can hand on.
void TestHttpAnswerReader::bodyPiecesShareTheirRead()
{
    HttpAnswerReader reader;
    const QByteArray head = kOk + "Content-Length: 200000\r\n\r\n";
    const QByteArray first = head + QByteArray(100000, 'a');
    QByteArrayList pieces = reader.read(first);
    QCOMPARE(pieces.size(), 1);
    // Equal addresses prove sharing: the piece starts 43 bytes into the first read, just past the
    // head.
    QCOMPARE(pieces.first().constData(), first.constData() + head.size());

    const QByteArray second(100000, 'b');
    pieces = reader.read(second);
    QCOMPARE(pieces.size(), 1);
    QCOMPARE(pieces.first().constData(), second.constData());
    QVERIFY(reader.isComplete());
}

QTEST_MAIN(TestHttpAnswerReader)
#include "tst_http_answer_reader.moc"
