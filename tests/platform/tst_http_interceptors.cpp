// The HTTP client's interceptors against a real loopback server: their order, and each
// decision a hook may take (go on, resolve, reject, abandon) before sending, on an answer and
// on a failure.

#include "http_client_fixture.h"
#include "journal_interceptor.h"

#include <QtTest>

// QtTest calls init() and cleanup() around each test function and around each data row, so every
// row of interceptorDecisions gets its own startPeers() and stopPeers().
class TestHttpInterceptors : public QObject, private HttpClientFixture {
    Q_OBJECT
public:
    TestHttpInterceptors() : HttpClientFixture(this) {}

private slots:
    void init();
    void cleanup();

    void interceptorsRunInOrder();
    void interceptorDecisions_data();
    void interceptorDecisions();
};

void TestHttpInterceptors::init()
{
    // A failed check here makes QtTest skip the body of the test, so the tests can use m_server
    // without checking it.
    QVERIFY(startPeers());
}

void TestHttpInterceptors::cleanup()
{
    stopPeers();
}

void TestHttpInterceptors::interceptorsRunInOrder()
{
    m_server->setAnswer("/ok", ScriptedAnswer::json("{}"));
    m_server->setAnswer("/bad", ScriptedAnswer::json("{}", 500));
    // Both interceptors are moved into the client, so the test keeps its own shared handle. One
    // list for both is what makes their relative order visible.
    auto journal = std::make_shared<QStringList>();
    HttpClient client(m_network);
    client.addInterceptor(std::make_unique<JournalInterceptor>("A", journal));
    client.addInterceptor(std::make_unique<JournalInterceptor>("B", journal));

    // A JSON body without a content type: inference runs before the first interceptor.
    const Outcome ok = post(client, m_server->url("/ok"), boost::json::value{{"k", 1}});
    QTRY_VERIFY(ok->ended);
    QVERIFY(ok->value);
    // A comes before B on the answer as well as on the request; the chain is not unwound in
    // reverse.
    QCOMPARE(*journal, QStringList({"A.request application/json", "B.request application/json",
                                    "A.response", "B.response"}));
    // Changes made by a hook reach the wire.
    QCOMPARE(m_server->lastRequest().header("X-Seen-By-A"), QByteArray("yes"));
    QCOMPARE(m_server->lastRequest().header("X-Seen-By-B"), QByteArray("yes"));

    // Emptied in place, because the interceptors hold this same list and would go on writing to it
    // if the test switched to a new one.
    journal->clear();
    const Outcome bad = post(client, m_server->url("/bad"));
    QTRY_VERIFY(bad->ended);
    QVERIFY(bad->errorAs<HttpFailure>());
    // The 500 goes through the error hooks instead of the response hooks, again A first. With no
    // body there is no content type to record, hence the dash.
    QCOMPARE(*journal, QStringList({"A.request -", "B.request -", "A.error bad response",
                                    "B.error bad response"}));
}

void TestHttpInterceptors::interceptorDecisions_data()
{
    using Hook = JournalInterceptor::Hook;
    using Decision = JournalInterceptor::Decision;
    // The enums travel as int and are cast back when A is built. QFETCH looks columns up by name
    // and type, so both must match here and there.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("hook");
    QTest::addColumn<int>("decision");
    QTest::addColumn<QString>("expectedOutcome");
    QTest::addColumn<int>("expectedServerHits");
    QTest::addColumn<QStringList>("expectedJournal");

    // The scripted 200 is never served: A's own answer, 299, ends the request, so the server has
    // no hits and B has no journal entry.
    QTest::newRow("resolve before sending") << 200 << int(Hook::Request) << int(Decision::Resolve)
                                            << "value 299" << 0 << QStringList{"A.request -"};
    QTest::newRow("reject before sending")
        << 200 << int(Hook::Request) << int(Decision::Reject) << "failure rejected by A" << 0
        << QStringList{"A.request -"};
    QTest::newRow("reject an answer")
        << 200 << int(Hook::Response) << int(Decision::Reject) << "failure rejected by A" << 1
        << QStringList{"A.request -", "B.request -", "A.response"};
    // The server's 500 reaches the caller as a value of 299, and B's error hook is skipped once A
    // has decided.
    QTest::newRow("resolve a failure")
        << 500 << int(Hook::Error) << int(Decision::Resolve) << "value 299" << 1
        << QStringList{"A.request -", "B.request -", "A.error bad response"};
    QTest::newRow("abandon a failure")
        << 403 << int(Hook::Error) << int(Decision::Abandon) << "cancelled" << 1
        << QStringList{"A.request -", "B.request -", "A.error bad response"};
    QTest::newRow("abandon an answer")
        << 200 << int(Hook::Response) << int(Decision::Abandon) << "cancelled" << 1
        << QStringList{"A.request -", "B.request -", "A.response"};
    QTest::newRow("abandon before sending") << 200 << int(Hook::Request) << int(Decision::Abandon)
                                            << "cancelled" << 0 << QStringList{"A.request -"};
}

void TestHttpInterceptors::interceptorDecisions()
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
    // Only A is given a hook and a decision, so B's entries show how far the chain went on.
    client.addInterceptor(std::make_unique<JournalInterceptor>(
        "A", journal, JournalInterceptor::Hook(hook), JournalInterceptor::Decision(decision)));
    client.addInterceptor(std::make_unique<JournalInterceptor>("B", journal));

    const Outcome outcome = post(client, m_server->url("/x"));
    QTRY_VERIFY(outcome->ended);
    QString actual;
    // An outcome that fits none of the branches leaves the text empty, and an answer without a
    // status gives "value -1"; no row expects either.
    if (outcome->cancelled)
        actual = QStringLiteral("cancelled");
    else if (outcome->value)
        actual = QStringLiteral("value %1").arg(outcome->value->statusCode.value_or(-1));
    else if (const auto failure = outcome->errorAs<HttpFailure>())
        actual = QStringLiteral("failure ") + failure->message();
    QCOMPARE(actual, expectedOutcome);
    // Hits and journal are compared before the second post below, which goes through the same
    // server and interceptors and may add to both.
    QCOMPARE(m_server->requests().size(), expectedServerHits);
    QCOMPARE(*journal, expectedJournal);
    // The request has ended and its bookkeeping is gone.
    QTRY_COMPARE(exchangesAlive(), 0);

    // A caller's plain continuation runs only when an answer is given: an abandoned request
    // never resumes it.
    bool continuationRan = false;
    // Declared after the flag and so destroyed before it.
    QObject context;
    client.post(m_server->url("/x")).then(&context, [&](HttpResponse) { continuationRan = true; });
    QTRY_COMPARE(exchangesAlive(), 0);
    // Gives a continuation still queued for context its chance to run; otherwise the flag could be
    // read too early.
    QCoreApplication::processEvents();
    // True for "value 299", false for "failure rejected by A" and "cancelled".
    QCOMPARE(continuationRan, expectedOutcome.startsWith("value"));
}

QTEST_MAIN(TestHttpInterceptors)
#include "tst_http_interceptors.moc"
