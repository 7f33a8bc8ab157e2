// The log file: lines stamped and written through, rotation within the bound, a folder that
// cannot be written, many threads at once, and what reaches it from the console, the developer
// log and both clients' traffic (never a secret, in debug and release form), a failed support
// request included.
#include "backend_access_fixture.h"
#include "peers/scripted_http_server.h"
#include "platform/http/http_client.h"
#include "platform/log/console.h"
#include "platform/log/debug_print.h"
#include "platform/log/developer_log.h"
#include "platform/log/log_file.h"
#include "platform/log/traffic_log.h"
#include "providers/auth_provider.h"
#include "providers/support_provider.h"
#include "repositories/local_repository.h"
#include "repositories/network_repository.h"
#include "support/console_capture.h"
#include "support/future_outcome.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

// Checks LogFile on its own in temporary folders, then as the installed target of Console,
// DeveloperLog, DebugPrint and TrafficLog. The early tests write to a LogFile directly, some with
// small bounds, and read its files back; the later ones mostly install one through
// InstalledLogFile and look at what reached it. LogFile::install() takes a pointer to an object
// the test owns, so a test has to install nullptr before that object goes away. The helpers read
// from disk afresh and strip time stamps, so that expected texts can be exact. The sign-in and
// support tests run the application's own clients against scripted peers.
Q_DECLARE_METATYPE(ScriptedAnswer)

namespace {

// Drops the empty piece after the final newline: "a\nb\n" gives two lines, not three. A file that
// cannot be opened gives an empty list, so a wrong path shows up as a wrong count.
QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// Also empty for a file that cannot be opened, so a check that some text is absent needs another
// check that the file has content.
QString fileText(const QString& path)
{
    return fileLines(path).join(QLatin1Char('\n'));
}

// The line without its time stamp; a null string if the stamp is not ISO 8601 with milliseconds
// and an offset.
QString unstamped(const QString& line)
{
    // Group 2 is the text after a single space behind the stamp. The anchor at the start keeps
    // indented lines from matching.
    static const QRegularExpression stamp(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d) (.*)$)"));
    const QRegularExpressionMatch match = stamp.match(line);
    return match.hasMatch() ? match.captured(2) : QString();
}

// Installs a log file for the test's length.
class InstalledLogFile {
public:
    // Installs in the constructor body, when the file member already exists. The destructor body
    // runs before the members are destroyed, so no writer is left with a pointer to a dead
    // LogFile.
    InstalledLogFile() : file(folder.path()) { LogFile::install(&file); }
    ~InstalledLogFile() { LogFile::install(nullptr); }
    QString text() const { return fileText(file.filePath()); }

    // Must stay declared before file, which is built from its path. Destruction runs the other way
    // round: the log goes first, then the folder is removed.
    QTemporaryDir folder;
    LogFile file;
};

} // namespace

// The harness, buildClients() and service() come from the fixture. The harness is made once for
// the class, while init() resets the peers before each case.
class TestLogFile : public QObject, private BackendAccessFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void linesAreStampedAndWrittenThrough();
    void rotationKeepsTheBoundAndTheNewestLines_data();
    void rotationKeepsTheBoundAndTheNewestLines();
    void fullFileIsRotatedOnOpen();
    void unwritableFileIsSaidOnceAndIgnored();
    void threadsWriteWholeLines();
    void consoleAndDeveloperLogReachTheInstalledFile();
    void trafficReachesTheFileWithoutSecrets_data();
    void trafficReachesTheFileWithoutSecrets();
    void signInLeavesNoSecretInTheFile();
    void failedSupportRequestIsLogged_data();
    void failedSupportRequestIsLogged();
};

// A failure here makes Qt Test skip all the tests, so a harness without a usable certificate
// authority is reported once and not request by request.
void TestLogFile::initTestCase()
{
    m_harness = std::make_unique<AppHarness>();
    QVERIFY2(m_harness->ca.isValid(), qPrintable(m_harness->ca.errorString()));
}

void TestLogFile::init()
{
    m_harness->resetPeers();
}

void TestLogFile::linesAreStampedAndWrittenThrough()
{
    QTemporaryDir folder;
    // Neither of the two folder levels exists yet, so the log has to create both.
    const QString nested = folder.filePath(QStringLiteral("Korvane/korvane-photo"));
    {
        // The scope destroys this log before another opens the same path, as two runs in a row
        // would.
        LogFile log(nested);
        QVERIFY(log.isWritable());
        QCOMPARE(log.filePath(), nested + QStringLiteral("/korvane-photo.log"));
        log.append(u"first");
        // Read while the file is still open: each line is on disk at once.
        const QStringList lines = fileLines(log.filePath());
        QCOMPARE(lines.size(), 1);
        QCOMPARE(unstamped(lines[0]), QStringLiteral("first"));
    }
    // A later run appends; a line break inside a text cannot make a line of its own.
    LogFile log(nested);
    log.append(u"answer: ok\n2030-01-01T00:00:00.000Z forged");
    const QStringList lines = fileLines(log.filePath());
    // One line from the first log and two from the second append, whose text holds one line break.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(unstamped(lines[0]), QStringLiteral("first"));
    QCOMPARE(unstamped(lines[1]), QStringLiteral("answer: ok"));
    QCOMPARE(lines[2], QStringLiteral("    2030-01-01T00:00:00.000Z forged"));
    // Without the four spaces of indent this text would match the stamp pattern, since it begins
    // with a well-formed stamp.
    QVERIFY(unstamped(lines[2]).isNull());
}

void TestLogFile::rotationKeepsTheBoundAndTheNewestLines_data()
{
    // Counts the current file too: 3 means the log itself plus the files ending in .1 and .2.
    QTest::addColumn<int>("keptFiles");
    QTest::newRow("current file only") << 1;
    QTest::newRow("one rotated") << 2;
    QTest::newRow("two rotated (the product's count)") << 3;
}

void TestLogFile::rotationKeepsTheBoundAndTheNewestLines()
{
    QFETCH(int, keptFiles);
    // About 40 bytes a line: 10 lines to a file, 200 lines make many rotations.
    constexpr qint64 maxBytes = 400;
    QTemporaryDir folder;
    LogFile log(folder.path(), maxBytes, keptFiles);
    const int lineCount = 200;
    // Padding to four digits gives every line the same length. With an offset such as +02:00 that
    // is 29 + 1 + 9 + 1 = 40 bytes, so ten lines fill 400; a stamp ending in Z makes it 35 bytes,
    // and eleven fit.
    for (int i = 0; i < lineCount; ++i)
        log.append(QStringLiteral("line %1").arg(i, 4, 10, QLatin1Char('0')));

    QStringList expectedNames{QStringLiteral("korvane-photo.log")};
    for (int index = 1; index < keptFiles; ++index)
        expectedNames.append(QStringLiteral("korvane-photo.log.%1").arg(index));
    QStringList names = QDir(folder.path()).entryList(QDir::Files);
    // The current file's name is a prefix of the others and the indexes have one digit, so sorting
    // yields the order in which the expected names were built.
    names.sort();
    QCOMPARE(names, expectedNames);

    // Oldest file first: together they hold an unbroken run of the newest lines.
    QStringList kept;
    for (int index = keptFiles - 1; index >= 0; --index) {
        const QString path =
            index == 0 ? log.filePath() : log.filePath() + QStringLiteral(".%1").arg(index);
        QVERIFY2(QFileInfo(path).size() <= maxBytes, qPrintable(path));
        // The slack of 50 bytes is more than one line. A file rotated because the next line did
        // not fit holds 400 bytes with 40-byte lines or 385 with 35-byte ones, both above 350.
        if (index > 0) // rotated when full, not before
            QVERIFY2(QFileInfo(path).size() > maxBytes - 50, qPrintable(path));
        for (const QString& line : fileLines(path))
            kept.append(unstamped(line));
    }
    QVERIFY(!kept.isEmpty());
    const int first = lineCount - int(kept.size());
    for (int i = 0; i < kept.size(); ++i)
        QCOMPARE(kept[i], QStringLiteral("line %1").arg(first + i, 4, 10, QLatin1Char('0')));
}

void TestLogFile::fullFileIsRotatedOnOpen()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("korvane-photo.log"));
    {
        QFile full(path);
        QVERIFY(full.open(QIODevice::WriteOnly));
        // 400 characters and the newline make 401 bytes, one over the bound given to the log
        // below.
        full.write(QByteArray(400, 'x') + '\n');
    }
    LogFile log(folder.path(), 400, 2);
    log.append(u"new run");
    // The old content moves to .1 as it was, unstamped, and the new run's line stands alone in the
    // current file.
    QCOMPARE(fileLines(path + QStringLiteral(".1")), QStringList{QString(400, QLatin1Char('x'))});
    QCOMPARE(fileLines(path).size(), 1);

    // A line longer than the bound is kept whole, in a file of its own.
    const QString longLine(1000, QLatin1Char('y'));
    log.append(longLine);
    // This append forces another rotation: the long line moves to .1, and with two files kept,
    // what was there before is dropped.
    log.append(u"after");
    // value(0) gives an empty string for a missing file, so the comparison fails where an index
    // would run out of range.
    QCOMPARE(unstamped(fileLines(path + QStringLiteral(".1")).value(0)), longLine);
    QCOMPARE(unstamped(fileLines(path).value(0)), QStringLiteral("after"));
}

void TestLogFile::unwritableFileIsSaidOnceAndIgnored()
{
    QTemporaryDir folder;
    // A file where the folder should be: no user, root included, can make the folder.
    const QString blocked = folder.filePath(QStringLiteral("blocked"));
    {
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Set up before the log is made, so that a notice printed on opening is captured as well.
    ConsoleCapture console;
    {
        LogFile log(blocked + QStringLiteral("/Korvane"));
        QVERIFY(!log.isWritable());
        LogFile::install(&log);
        Console::printLine(QStringLiteral("Connection Timeout"));
        log.append(u"dropped");
        // The installed pointer must be cleared before log leaves this scope.
        LogFile::install(nullptr);
    }
    const QStringList lines = console.lines();
    // One notice and the console's own line. A notice for each failed write would add more, and
    // the text appended directly must not turn up on the console.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QStringLiteral("Log file ")) &&
                 lines[0].contains(QStringLiteral("cannot be written")),
             qPrintable(lines[0]));
    QCOMPARE(lines[1], QStringLiteral("Connection Timeout"));
}

void TestLogFile::threadsWriteWholeLines()
{
    QTemporaryDir folder;
    // Rotations happen while the threads write; enough files are kept to count every line.
    LogFile log(folder.path(), 16 * 1024, 100);
    LogFile::install(&log);
    // 4 × 500 = 2000 lines of at most 69 bytes are 138,000 bytes at most, about nine files of 16
    // KiB. That is far below the 100 kept, so nothing is dropped and the total can be exact.
    const int threadCount = 4;
    const int linesPerThread = 500;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < threadCount; ++t) {
        // t is captured by value because the loop changes it while earlier threads are still
        // running. The constant linesPerThread needs no capture.
        threads.emplace_back(QThread::create([t] {
            for (int i = 0; i < linesPerThread; ++i)
                DeveloperLog::write(QStringLiteral("thread %1 line %2 ").arg(t).arg(i) +
                                    QString(20, QLatin1Char('.')));
        }));
        threads.back()->start();
    }
    // All threads must have ended before the log is uninstalled and read; a line written later
    // would be missing from the count.
    for (auto& thread : threads)
        QVERIFY(thread->wait(60000));
    LogFile::install(nullptr);

    // The line number expected next from each thread, indexed by thread number.
    QList<int> nextLine(threadCount, 0);
    const QStringList names = QDir(folder.path()).entryList(QDir::Files);
    QVERIFY(names.size() > 1); // it did rotate
    int total = 0;
    // A higher index is an older file, so this reads in writing order. The names are merely
    // counted and the paths built from the index, because sorted by name .10 would come before .2.
    for (int index = int(names.size()) - 1; index >= 0; --index) {
        const QString path =
            index == 0 ? log.filePath() : log.filePath() + QStringLiteral(".%1").arg(index);
        for (const QString& line : fileLines(path)) {
            // The fixed tail of twenty dots and the end anchor make a line fail if it was cut
            // short or has another thread's text mixed in.
            static const QRegularExpression whole(
                QStringLiteral(R"(^thread (\d) line (\d+) \.{20}$)"));
            const QRegularExpressionMatch match = whole.match(unstamped(line));
            QVERIFY2(match.hasMatch(), qPrintable(line));
            // Each thread's lines in the order it wrote them.
            const int t = match.captured(1).toInt();
            QCOMPARE(match.captured(2).toInt(), nextLine[t]++);
            ++total;
        }
    }
    // The counters above would not notice if the last lines of a thread were missing; the total
    // does.
    QCOMPARE(total, threadCount * linesPerThread);
}

void TestLogFile::consoleAndDeveloperLogReachTheInstalledFile()
{
    ConsoleCapture console;
    // Declared outside the scope because the temporary folder, and the log with it, is gone once
    // the inner block ends.
    QString afterwards;
    {
        InstalledLogFile log;
        Console::printLine(QStringLiteral("Connection Timeout"));
        DeveloperLog::write(QStringLiteral("initializeDioClientNetwork"));
        DebugPrint::printLine(QStringLiteral("debug only"));
        QStringList expected{QStringLiteral("Connection Timeout"),
                             QStringLiteral("initializeDioClientNetwork")};
        // What DebugPrint writes depends on the build, so the expected lines do too.
        if (DebugPrint::enabled())
            expected.append(QStringLiteral("debug only"));
        QStringList lines;
        for (const QString& line : fileLines(log.file.filePath()))
            lines.append(unstamped(line));
        QCOMPARE(lines, expected);

        // Uninstalled by hand while the object is still alive, so that the file can be read after
        // the next print. The destructor's second install(nullptr) then changes nothing.
        LogFile::install(nullptr);
        Console::printLine(QStringLiteral("after uninstalling"));
        afterwards = log.text();
    }
    QVERIFY(!afterwards.contains(QStringLiteral("after uninstalling")));
    // The console itself is as before: its own lines only, unstamped.
    QVERIFY(console.lines().startsWith(QStringLiteral("Connection Timeout")));
    QVERIFY(!console.text().contains(QStringLiteral("initializeDioClientNetwork")));
}

void TestLogFile::trafficReachesTheFileWithoutSecrets_data()
{
    // Handed to the traffic interceptor as the form to log in, so one binary can test the release
    // form as well as its own.
    QTest::addColumn<bool>("debugBuild");
    QTest::newRow("debug build") << true;
    QTest::newRow("release build") << false;
}

void TestLogFile::trafficReachesTheFileWithoutSecrets()
{
    QFETCH(bool, debugBuild);
    // The other direction does not work: where DebugPrint is off, the debug form has nothing to
    // print through.
    if (debugBuild && !DebugPrint::enabled())
        QSKIP("A release build prints no debug traffic");
    QNetworkAccessManager network;
    ScriptedHttpServer server;
    ScriptedAnswer answer =
        ScriptedAnswer::json(R"({"token":"answer-secret","userName":"Jo Person"})");
    // Spelt with a capital, unlike the request header "token" below, so the check also covers a
    // header name in another case.
    answer.headers = {{"Token", "header-secret-in"}};
    server.setAnswer("/login", answer);
    server.setAnswer("/broken", ScriptedAnswer::json(R"({"detail":"db down"})", 500));

    InstalledLogFile log;
    ConsoleCapture console;
    HttpLogItems items;
    // Request bodies are asked for explicitly, so that the token in the posted body has a chance
    // to reach the log.
    items.requestBody = true;
    HttpClient client(&network);
    client.addInterceptor(TrafficLog::interceptor(items, debugBuild));
    client.options().headers.set(QStringLiteral("x-api-key"), QStringLiteral("api-secret"));
    client.options().headers.set(QStringLiteral("token"), QStringLiteral("token-secret"));
    const HttpHeaders basic{{QStringLiteral("Authorization"), QStringLiteral("Basic c2VjcmV0")}};
    const auto login = watchFuture(
        client.post(server.url("/login"), boost::json::value{{"token", "body-secret"}}, basic),
        this);
    const auto broken = watchFuture(client.post(server.url("/broken")), this);
    // Both requests run at once. The checks below look for text anywhere in the file, so the order
    // of the answers does not matter.
    QTRY_VERIFY(login->ended && broken->ended);

    const QString text = log.text();
    // Each secret has its own text and its own place: two client-wide headers, a header of one
    // request, the request body, the answer body and an answer header. The failure message is the
    // secret itself, which tells where the leak is.
    for (const char* secret : {"api-secret", "token-secret", "c2VjcmV0", "body-secret",
                               "answer-secret", "header-secret-in"})
        QVERIFY2(!text.contains(QLatin1String(secret)), secret);
    // Requests, statuses and failures, in both forms.
    QVERIFY(text.contains(QStringLiteral("uri: ") + server.url("/login").toString()));
    QVERIFY(text.contains(QStringLiteral("statusCode: 200")));
    QVERIFY(text.contains(QStringLiteral("*** HttpFailure ***")));
    QVERIFY(text.contains(QStringLiteral("statusCode: 500")));
    if (debugBuild) {
        // As on the console: headers masked, bodies shown.
        QVERIFY(text.contains(QStringLiteral(" Authorization: *****")));
        QVERIFY(text.contains(QStringLiteral(" x-api-key: *****")));
        QVERIFY(text.contains(QStringLiteral("Jo Person")));
        QVERIFY(console.text().contains(QStringLiteral("statusCode: 500")));
    } else {
        // No headers or bodies, and nothing on the console.
        QVERIFY(!text.contains(QStringLiteral("headers:")));
        // This text and the next come from the bodies of a successful and a failed answer; the
        // release form must leave out both kinds.
        QVERIFY(!text.contains(QStringLiteral("Jo Person")));
        QVERIFY(!text.contains(QStringLiteral("db down")));
        QVERIFY(console.text().isEmpty());
    }
}

void TestLogFile::signInLeavesNoSecretInTheFile()
{
    const QString password = QStringLiteral("geheim12345");
    const QByteArray token = "tok-9f8e7d6c5b4a";
    m_harness->backend->setAnswer("/app/login_auth",
                                  ScriptedAnswer::json(AppHarness::loginAnswer(42, token)));
    // Installed before the clients are built, so that whatever setting them up logs is in the file
    // too.
    InstalledLogFile log;
    // Signing in happens without a session token, as there is none yet.
    buildClients(std::nullopt);
    AuthProvider auth(service<DioClientNetwork>(), service<LocalRepository>());
    auto login = watchFuture(auth.loginProvider(password, QStringLiteral("demo_op1")), this);
    QTRY_VERIFY(login->ended);
    QVERIFY(login->value && *login->value);
    // Builds the clients again with the token just issued, so that the following requests are made
    // with it and a leak could show.
    buildClients(QString::fromUtf8(token));
    // The stored record's trace line is in the file too.
    auto stored = watchFuture(service<LocalRepository>().getUserObj(), this);
    auto check =
        watchFuture(service<NetworkRepository>().imgCheckStatus(QStringLiteral("42")), this);
    auto upload = watchFuture(
        service<NetworkRepository>().uploadJpeg("ABC", QStringLiteral("L"), QStringLiteral("P1")),
        this);
    // Whether the calls succeeded is not checked, since the test is about what they leave in the
    // log.
    QTRY_VERIFY(stored->ended && check->ended && upload->ended);

    const QString text = log.text();
    // HTTP Basic authentication sends user name and password joined by a colon, in Base64. A
    // search for the plain password would miss that form.
    const QString credentials =
        QString::fromLatin1((QStringLiteral("demo_op1:") + password).toUtf8().toBase64());
    for (const QString& secret :
         {password, credentials, QString::fromUtf8(token), m_harness->config.storageApiKey})
        QVERIFY2(!text.contains(secret), qPrintable(QStringLiteral("a secret: ") + secret));
    // Guards the check above: the requests are there, in this build's form.
    QVERIFY2(text.contains(QStringLiteral("/app/login_auth")), "the sign-in is not logged");
    QVERIFY2(text.contains(QStringLiteral("/app/image_check_desktop")), "the check is not logged");
    QVERIFY2(text.contains(QStringLiteral("/upload")), "the upload is not logged");
    QVERIFY(text.contains(QStringLiteral("initializeDioClientNetwork")));
    QVERIFY(text.contains(QStringLiteral("userStr ")));
}

void TestLogFile::failedSupportRequestIsLogged_data()
{
    // A ScriptedAnswer can be a column, and be fetched again, because of the metatype declaration
    // at the top.
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<QString>("reason"); // empty: any

    // The expected reason is the standard phrase for status 500, not the "boom" of the body.
    QTest::newRow("server error") << ScriptedAnswer::json(R"({"error":"boom"})", 500)
                                  << QStringLiteral("Internal Server Error");
    // Here the answer itself arrives, and "success":false makes it a failure; its message becomes
    // the logged reason.
    QTest::newRow("refused by the service")
        << ScriptedAnswer::json(R"({"success":false,"message":"Ticket-System nicht erreichbar"})")
        << QStringLiteral("Ticket-System nicht erreichbar");
    // No answer means no fixed text to expect, so the test just requires that some reason follows
    // the prefix.
    QTest::newRow("connection dropped")
        << ScriptedAnswer::misbehave(ScriptedAnswer::Behaviour::DropConnection) << QString();
}

void TestLogFile::failedSupportRequestIsLogged()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(QString, reason);
    m_harness->support->setAnswer("/camera_web_support", answer);
    InstalledLogFile log;
    buildClients(std::nullopt);
    SupportProvider provider(service<NetworkRepository>());
    const QString report = QStringLiteral("Frau Beispiel an Platz 3: Kamera schwarz");
    auto sent = watchFuture(provider.supportProvider(report, QStringLiteral("Kamera")), this);
    QTRY_VERIFY(sent->ended);
    // In all three rows the provider's future ends with a value, so the failure has to be read
    // from success and not from an error.
    QVERIFY(sent->value);
    // success is optional; a missing flag counts as failure here.
    QVERIFY(!sent->value->success.value_or(false));

    QStringList failures;
    for (const QString& line : fileLines(log.file.filePath())) {
        if (unstamped(line).startsWith(QStringLiteral("Support request failed: ")))
            failures.append(unstamped(line));
    }
    // Exactly one, so a failure logged at two levels would be noticed.
    QCOMPARE(failures.size(), 1);
    if (!reason.isEmpty())
        QCOMPARE(failures[0], QStringLiteral("Support request failed: ") + reason);
    else
        QVERIFY(failures[0].size() > QStringLiteral("Support request failed: ").size());
    // What the operator wrote stays out of the file.
    QVERIFY(!log.text().contains(QStringLiteral("Frau Beispiel")));

    // A report that goes through leaves no failure line.
    m_harness->resetPeers();
    // With the peers reset, the same provider sends the same report again, and now it must
    // succeed.
    auto ok = watchFuture(provider.supportProvider(report, QStringLiteral("Kamera")), this);
    QTRY_VERIFY(ok->ended);
    QVERIFY(ok->value && ok->value->success.value_or(false));
    // Still 1, not 0: the line of the first attempt stays in the file and the second adds none.
    QCOMPARE(log.text().count(QStringLiteral("Support request failed: ")), 1);
}

QTEST_MAIN(TestLogFile)
#include "tst_log_file.moc"
