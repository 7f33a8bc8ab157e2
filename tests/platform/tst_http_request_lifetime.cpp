// How long a request of the HTTP client lives against a real loopback server: past a client
// that is rebuilt, until its caller cancels, and when the network manager is missing or goes
// away, during the off-thread decoding of its answer too.

#include "http_client_fixture.h"
#include "journal_interceptor.h"
#include "platform/errors/state_error.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

// Each test gets fresh peers and starts its request without blocking. The Outcome is filled in
// while the QTRY macros run the event loop, so a test must wait for ended before it reads value,
// cancelled or an error.
class TestHttpRequestLifetime : public QObject, private HttpClientFixture {
    Q_OBJECT
public:
    TestHttpRequestLifetime() : HttpClientFixture(this) {}

private slots:
    void init();
    void cleanup();

    void droppedClientDoesNotDisturbARunningRequest();
    void callerCancelEndsTheRequestAsCancelled();
    void missingNetworkManagerFailsAtOnce();
    void networkManagerGoneCancelsTheCaller();
    void networkManagerGoneDuringOffThreadDecode();
};

void TestHttpRequestLifetime::init()
{
    QVERIFY(startPeers());
}

void TestHttpRequestLifetime::cleanup()
{
    stopPeers();
}

void TestHttpRequestLifetime::droppedClientDoesNotDisturbARunningRequest()
{
    ScriptedAnswer slow = ScriptedAnswer::json("{\"late\":true}");
    // The delay keeps the answer outstanding while the client is replaced below.
    slow.delay = std::chrono::milliseconds(200);
    m_server->setAnswer("/slow", slow);
    auto journal = std::make_shared<QStringList>();

    // Assigning a second client to this pointer destroys the first one and leaves its request
    // running. The journal is shared, so the test can still read it after the client that was
    // given the interceptor is gone.
    auto client = std::make_unique<HttpClient>(m_network);
    client->addInterceptor(std::make_unique<JournalInterceptor>("A", journal));
    const Outcome outcome = post(*client, m_server->url("/slow"));
    // The owner rebuilds its client while the request runs.
    client = std::make_unique<HttpClient>(m_network);

    QTRY_VERIFY(outcome->ended);
    QVERIFY(outcome->value);
    QCOMPARE(bodyText(outcome->value->body), QStringLiteral("json:{\"late\":true}"));
    // The second client has no interceptor, so both entries come from the first client's: it still
    // sees the answer after its client was destroyed, and sees it once.
    QCOMPARE(*journal, QStringList({"A.request -", "A.response"}));
}

void TestHttpRequestLifetime::callerCancelEndsTheRequestAsCancelled()
{
    m_server->setAnswer("/never",
                        ScriptedAnswer::misbehave(ScriptedAnswer::Behaviour::NeverAnswer));
    auto journal = std::make_shared<QStringList>();
    HttpClient client(m_network);
    client.addInterceptor(std::make_unique<JournalInterceptor>("A", journal));
    // Posts on the client directly because the test needs the future itself to cancel it.
    QFuture<HttpResponse> future = client.post(m_server->url("/never"));
    const Outcome outcome = watchFuture(future, this);
    // Waits until the server holds the request, so the cancel meets an exchange in progress and
    // not one that has yet to start.
    QTRY_COMPARE(m_server->requests().size(), 1);

    future.cancel();
    QTRY_VERIFY(outcome->ended);
    QVERIFY(outcome->cancelled);
    // The journal is polled separately, since the caller's future may end before the interceptor
    // has been told.
    QTRY_COMPARE(journal->size(), 2);
    QCOMPARE(journal->at(1), QStringLiteral("A.error cancelled"));
    QTRY_COMPARE(exchangesAlive(), 0);
}

void TestHttpRequestLifetime::missingNetworkManagerFailsAtOnce()
{
    // Without a manager the failure still arrives through the returned future, as a StateError, so
    // callers need no separate check before posting.
    HttpClient client(nullptr);
    const Outcome outcome = post(client, m_server->url("/x"));
    QTRY_VERIFY(outcome->ended);
    QVERIFY(outcome->errorAs<StateError>());
}

void TestHttpRequestLifetime::networkManagerGoneCancelsTheCaller()
{
    m_server->setAnswer("/never",
                        ScriptedAnswer::misbehave(ScriptedAnswer::Behaviour::NeverAnswer));
    HttpClient client(m_network);
    const Outcome outcome = post(client, m_server->url("/never"));
    QTRY_COMPARE(m_server->requests().size(), 1);

    delete m_network;
    // Cleared at once so that cleanup() and later code do not meet a dangling pointer.
    m_network = nullptr;
    QTRY_VERIFY(outcome->ended);
    QVERIFY(outcome->cancelled);
    // A client whose manager is gone fails its next request at once.
    const Outcome next = post(client, m_server->url("/never"));
    QTRY_VERIFY(next->ended);
    QVERIFY(next->errorAs<StateError>());
}

void TestHttpRequestLifetime::networkManagerGoneDuringOffThreadDecode()
{
    m_server->setAnswer("/big", ScriptedAnswer::json('"' + QByteArray(100000, 'a') + '"'));
    // Two semaphores fix the order of events: the decoder signals the first when it starts, then
    // blocks on the second until the manager has been deleted. The lambda holds its own shared
    // references, so they outlast this function's locals if the worker does.
    auto decoding = std::make_shared<QSemaphore>();
    auto mayFinish = std::make_shared<QSemaphore>();
    HttpClient client(m_network);
    client.options().jsonDecoder = [decoding, mayFinish](std::string_view text) {
        decoding->release();
        mayFinish->acquire();
        return parseJsonText(text);
    };
    const Outcome outcome = post(client, m_server->url("/big"));
    // Reaching this state also shows that decoding is off the main thread; a decoder blocked there
    // would stop the event loop this wait depends on.
    QTRY_VERIFY(decoding->available() == 1);

    // The request is torn down while its answer is being decoded on the worker.
    delete m_network;
    m_network = nullptr;
    mayFinish->release();
    QTRY_VERIFY(outcome->ended);
    QVERIFY(outcome->cancelled);
    // The worker is let run out first, then the events it may have posted to this thread are
    // delivered, so a late result that touches the torn-down request shows up inside this test.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

QTEST_MAIN(TestHttpRequestLifetime)
#include "tst_http_request_lifetime.moc"
