// Handing futures to screens (FutureBinding::whenDone) and turning failures into values
// (FutureRecovery::recover): threads, deleted and ended contexts, cancellation, exceptions, void
// futures.
#include "platform/async/context_lifetime.h"
#include "platform/async/future_binding.h"
#include "platform/async/future_recovery.h"
#include "platform/errors/format_exception.h"
#include "platform/errors/type_error.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>
#include <memory>

// Makes a future; a pool task waits for `gate` first, so it ends after the binding is made.
using MakeInt = std::function<QFuture<int>(QSemaphore& gate)>;
using MakeVoid = std::function<QFuture<void>()>;
// QTest::addColumn() takes only types declared to the meta-type system, and both aliases are used
// as column types.
Q_DECLARE_METATYPE(MakeInt)
Q_DECLARE_METATYPE(MakeVoid)

namespace {

// Returns a future that has already finished with the error, so whoever attaches to it finds the
// failure waiting.
template <typename T> QFuture<T> failedFuture(std::exception_ptr error)
{
    QPromise<T> promise;
    promise.start();
    // Has to come between start() and finish(), because a finished promise ignores an exception.
    promise.setException(error);
    promise.finish();
    return promise.future();
}

// A promise dropped unfinished: the way a request is abandoned.
template <typename T> QFuture<T> abandonedFuture()
{
    QPromise<T> promise;
    promise.start();
    // The future is taken before the local promise dies. The promise's destructor then cancels and
    // finishes it, so the caller receives a future that is finished, cancelled and without a
    // result.
    return promise.future();
}

// What a rethrow inside a failure handler yields: the exception's class and text.
QString rethrown()
{
    // A bare throw with no exception in flight would terminate the process. This check turns that
    // case into text which a comparison can report.
    if (!std::current_exception())
        return QStringLiteral("<not inside a catch block>");
    try {
        // Rethrows the same exception object, so the handlers below see its real class. The
        // specific classes come before std::exception, since a base class handler placed first
        // would take everything derived from it.
        throw;
    } catch (const FormatException& error) {
        return QStringLiteral("FormatException / ") + QString::fromStdString(error.what());
    } catch (const TypeError& error) {
        return QStringLiteral("TypeError / ") + QString::fromStdString(error.what());
    } catch (const std::exception& error) {
        return QStringLiteral("other / ") + QString::fromStdString(error.what());
    } catch (...) {
        return QStringLiteral("not a std::exception");
    }
}

// The binding's watcher is a child of the context and deletes itself once it has delivered:
// a screen that binds many requests keeps none of them.
bool bindingEnded(const QObject& context)
{
    // The search is recursive, so passing a parent object also covers bindings on its descendants.
    // It is true as well before any binding exists, so ask only after whenDone() has been called.
    return context.findChildren<QFutureWatcherBase*>().isEmpty();
}

} // namespace

// Qt Test calls each _data slot first and then runs the slot of the same name once per row. Work
// that ends on another thread or through the event loop is awaited with QTRY_VERIFY, which keeps
// processing events while it polls.
class TestFutureBinding : public QObject {
    Q_OBJECT

private slots:
    void valueArrivesOnTheContextThread_data();
    void valueArrivesOnTheContextThread();
    void failureReachesOnErrorAsTheOriginal_data();
    void failureReachesOnErrorAsTheOriginal();
    void throwingErrorHandlerIsOnlyReported();
    void deletedContextDropsTheOutcome_data();
    void deletedContextDropsTheOutcome();
    void endedContextDropsTheOutcome_data();
    void endedContextDropsTheOutcome();
    void cancelledFutureCallsNeither_data();
    void cancelledFutureCallsNeither();
    void voidFutures_data();
    void voidFutures();
    void recover_data();
    void recover();
};

void TestFutureBinding::valueArrivesOnTheContextThread_data()
{
    QTest::addColumn<MakeInt>("make");
    QTest::newRow("ready future") << MakeInt(
        [](QSemaphore&) { return QtFuture::makeReadyFuture(42); });
    QTest::newRow("finished on a pool thread") << MakeInt([](QSemaphore& gate) {
        return QtConcurrent::run([&gate] {
            // Blocks the pool thread until the test releases the gate. The gate is captured by
            // reference, so it must outlive the task.
            gate.acquire();
            return 42;
        });
    });
}

void TestFutureBinding::valueArrivesOnTheContextThread()
{
    QFETCH(MakeInt, make);
    QObject context;
    QSemaphore gate;
    QList<int> values;
    QThread* ranOn = nullptr;
    bool failed = false;

    // The handlers capture locals by reference, which holds because the test waits for the binding
    // to end before it returns.
    FutureBinding::whenDone(
        make(gate), &context,
        [&](int value) {
            values << value;
            ranOn = QThread::currentThread();
        },
        [&] { failed = true; });
    // Released only after whenDone(), so the pool row finishes with the binding already in place.
    // The ready row never takes the permit.
    gate.release();

    QTRY_VERIFY(bindingEnded(context));
    // Comparing a whole list rather than the last value also catches a second delivery.
    QCOMPARE(values, QList<int>{42});
    QCOMPARE(ranOn, QThread::currentThread());
    QVERIFY(!failed);
}

void TestFutureBinding::failureReachesOnErrorAsTheOriginal_data()
{
    QTest::addColumn<MakeInt>("make");
    QTest::addColumn<bool>("valueThrows");
    QTest::addColumn<QString>("expected");

    QTest::newRow("failed future") << MakeInt([](QSemaphore&) {
        return failedFuture<int>(std::make_exception_ptr(FormatException("bad")));
    }) << false << QStringLiteral("FormatException / FormatException: bad");
    QTest::newRow("failed on a pool thread") << MakeInt([](QSemaphore& gate) {
        // With a QPromise parameter, QtConcurrent starts and finishes the promise itself, so the
        // task only has to store the exception.
        return QtConcurrent::run([&gate](QPromise<int>& promise) {
            gate.acquire();
            promise.setException(std::make_exception_ptr(TypeError("String", "int")));
        });
    }) << false << QStringLiteral("TypeError / type 'String' is not a subtype of type 'int'");
    // The future itself succeeds with 7. The exception comes from the value handler and is
    // expected in the error handler of the same binding.
    QTest::newRow("onValue throws")
        << MakeInt([](QSemaphore&) { return QtFuture::makeReadyFuture(7); }) << true
        << QStringLiteral("FormatException / FormatException: in onValue");
}

void TestFutureBinding::failureReachesOnErrorAsTheOriginal()
{
    QFETCH(MakeInt, make);
    QFETCH(bool, valueThrows);
    QFETCH(QString, expected);
    QObject context;
    QSemaphore gate;
    QList<int> values;
    QStringList errors;
    QThread* errorRanOn = nullptr;

    FutureBinding::whenDone(
        make(gate), &context,
        [&](int value) {
            // Recorded before the throw, so the list holds 7 even in the row where this handler
            // fails.
            values << value;
            if (valueThrows)
                throw FormatException("in onValue");
        },
        [&] {
            errors << rethrown();
            errorRanOn = QThread::currentThread();
        });
    gate.release();

    QTRY_VERIFY(bindingEnded(context));
    QCOMPARE(errors, QStringList{expected});
    QCOMPARE(errorRanOn, QThread::currentThread());
    // A failed future must not reach the value handler, while the throwing row must have reached
    // it exactly once.
    QCOMPARE(values, valueThrows ? QList<int>{7} : QList<int>{});
}

// An exception out of onError would otherwise unwind through the event loop and end the app.
void TestFutureBinding::throwingErrorHandlerIsOnlyReported()
{
    QObject context;
    // Registered before the binding, because the message must be expected before it is logged. The
    // test fails if it never appears, which is how the report itself is checked.
    QTest::ignoreMessage(QtCriticalMsg,
                         "Unhandled exception in a failure handler: FormatException: again");
    FutureBinding::whenDone(
        failedFuture<int>(std::make_exception_ptr(FormatException("again"))), &context, [](int) {},
        [] { throw; });
    QTRY_VERIFY(bindingEnded(context));
}

// The last flag decides whether the context dies before or after the promise finishes, the middle
// one which thread finishes it.
void TestFutureBinding::deletedContextDropsTheOutcome_data()
{
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("finishOnWorker");
    QTest::addColumn<bool>("finishBeforeDeleting");

    QTest::newRow("value after the context is gone") << false << false << false;
    QTest::newRow("failure after the context is gone") << true << false << false;
    QTest::newRow("value from a worker after the context is gone") << false << true << false;
    QTest::newRow("failure from a worker after the context is gone") << true << true << false;
    // The outcome is on its way through the event loop when the screen closes.
    QTest::newRow("value not yet delivered") << false << true << true;
    QTest::newRow("failure not yet delivered") << true << false << true;
}

void TestFutureBinding::deletedContextDropsTheOutcome()
{
    QFETCH(bool, fails);
    QFETCH(bool, finishOnWorker);
    QFETCH(bool, finishBeforeDeleting);

    QPromise<int> promise;
    promise.start();
    // Shared by both threads through a reference to the promise. The worker case is joined before
    // the test goes on, so the promise is never used from two threads at once.
    const auto finish = [&promise, fails] {
        if (fails)
            promise.setException(std::make_exception_ptr(FormatException("late")));
        else
            promise.addResult(1);
        promise.finish();
    };
    auto context = std::make_unique<QObject>();
    int calls = 0;
    // Both handlers raise the same counter, so any call at all, whether value or failure, shows up
    // at the end.
    FutureBinding::whenDone(
        promise.future(), context.get(), [&](int) { ++calls; }, [&] { ++calls; });

    if (!finishBeforeDeleting)
        context.reset();
    if (finishOnWorker) {
        std::unique_ptr<QThread> worker(QThread::create(finish));
        worker->start();
        // Waiting blocks this thread without running its event loop. In the row where the value is
        // not yet delivered, nothing can reach the handlers before the context is deleted below.
        QVERIFY(worker->wait(10000));
    } else {
        finish();
    }
    // Deletes the context in the rows that finish first. In the others it is already gone and this
    // does nothing.
    context.reset();

    // Whatever the finish posted to this thread is handled before a later binding delivers.
    QObject alive;
    bool laterDelivered = false;
    FutureBinding::whenDone(
        QtFuture::makeReadyFuture(2), &alive, [&](int) { laterDelivered = true; }, [] {});
    QTRY_VERIFY(laterDelivered);
    QCOMPARE(calls, 0);
}

void TestFutureBinding::endedContextDropsTheOutcome_data()
{
    QTest::addColumn<bool>("endParent"); // else the context itself
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("finishBeforeEnding");

    // The last two rows end the parent instead, which checks that a context counts as ended when
    // an object above it has ended.
    QTest::newRow("value for an ended context") << false << false << false;
    QTest::newRow("failure for an ended context") << false << true << false;
    QTest::newRow("value inside an ended parent") << true << false << false;
    QTest::newRow("value not yet delivered when the parent ends") << true << false << true;
}

// An ended context still lives (a page sliding out), yet its outcome is dropped like a deleted
// one's; an object beside it is not affected.
void TestFutureBinding::endedContextDropsTheOutcome()
{
    QFETCH(bool, endParent);
    QFETCH(bool, fails);
    QFETCH(bool, finishBeforeEnding);

    // The tree is root with two children, parent and beside, and context sits under parent. Root
    // owns them all, so they are freed when the test returns.
    QObject root;
    auto* parent = new QObject(&root);
    auto* context = new QObject(parent);
    auto* beside = new QObject(&root);
    // One promise each: a future takes a single continuation.
    QPromise<int> forContext;
    QPromise<int> forBeside;
    int calls = 0;
    bool besideDelivered = false;
    for (QPromise<int>* promise : {&forContext, &forBeside})
        promise->start();
    FutureBinding::whenDone(
        forContext.future(), context, [&](int) { ++calls; }, [&] { ++calls; });
    // Either handler sets the flag, because in the failing row this future ends with an exception
    // too.
    FutureBinding::whenDone(
        forBeside.future(), beside, [&](int) { besideDelivered = true; },
        [&] { besideDelivered = true; });

    if (!finishBeforeEnding)
        ContextLifetime::end(endParent ? parent : context);
    for (QPromise<int>* promise : {&forContext, &forBeside}) {
        if (fails)
            promise->setException(std::make_exception_ptr(FormatException("late")));
        else
            promise->addResult(1);
        promise->finish();
    }
    // The promises have finished but this thread has not returned to its event loop, so the end
    // comes between finishing and delivery.
    if (finishBeforeEnding)
        ContextLifetime::end(endParent ? parent : context);

    // The neighbour's delivery proves that the event loop ran, so the zero count below is not just
    // a result of checking too early.
    QTRY_VERIFY(besideDelivered);
    // Searching from root covers both bindings, so the one on the ended context must have removed
    // its watcher as well.
    QTRY_VERIFY(bindingEnded(root));
    QCOMPARE(calls, 0);
    QVERIFY(ContextLifetime::hasEnded(context));
    QVERIFY(!ContextLifetime::hasEnded(beside));
}

void TestFutureBinding::cancelledFutureCallsNeither_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancelled while running") << QStringLiteral("cancel");
    QTest::newRow("cancelled before binding") << QStringLiteral("cancel first");
    QTest::newRow("promise dropped unfinished") << QStringLiteral("drop");
}

void TestFutureBinding::cancelledFutureCallsNeither()
{
    QFETCH(QString, how);
    QObject context;
    int calls = 0;
    auto promise = std::make_unique<QPromise<int>>();
    promise->start();
    QFuture<int> future = promise->future();
    if (how == QLatin1String("cancel first")) {
        // Cancelling alone does not finish a future. The finish() that follows is what lets a
        // binding see the end of it.
        future.cancel();
        promise->finish();
    }

    FutureBinding::whenDone(
        future, &context, [&](int) { ++calls; }, [&] { ++calls; });

    if (how == QLatin1String("cancel")) {
        future.cancel();
        promise->finish();
    }
    // In the "drop" row this is what ends the future: the destructor cancels and finishes it. In
    // the other rows the promise has already finished.
    promise.reset();

    // With no handler expected to run, the watcher's disappearance is the only sign that the
    // binding is done and the count is final.
    QTRY_VERIFY(bindingEnded(context));
    QCOMPARE(calls, 0);
}

void TestFutureBinding::voidFutures_data()
{
    QTest::addColumn<MakeVoid>("make");
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<QString>("error");

    QTest::newRow("done") << MakeVoid([] { return QtConcurrent::run([] {}); }) << true << QString();
    QTest::newRow("failed") << MakeVoid([] {
        return failedFuture<void>(std::make_exception_ptr(FormatException("void")));
    }) << false << QStringLiteral("FormatException / FormatException: void");
    QTest::newRow("cancelled") << MakeVoid([] { return abandonedFuture<void>(); }) << false
                               << QString();
}

void TestFutureBinding::voidFutures()
{
    QFETCH(MakeVoid, make);
    QFETCH(bool, delivered);
    QFETCH(QString, error);
    // Derived from the other two columns: "done" is delivered and "failed" has a text, so only the
    // row with neither counts as cancelled.
    const bool cancelled = !delivered && error.isEmpty();

    QObject context;
    int values = 0;
    QStringList errors;
    FutureBinding::whenDone(
        make(), &context, [&] { ++values; }, [&] { errors << rethrown(); });
    QTRY_VERIFY(bindingEnded(context));
    QCOMPARE(values, delivered ? 1 : 0);
    QCOMPARE(errors, error.isEmpty() ? QStringList{} : QStringList{error});

    QStringList handled;
    // The factory is called again for a fresh future, because the first one has already been given
    // to the binding.
    QFuture<void> recovered =
        FutureRecovery::recover(make(), [&](std::exception_ptr) { handled << rethrown(); });
    QTRY_VERIFY(recovered.isFinished());
    // Qt also marks a future that holds an exception as cancelled, so a false here in the "failed"
    // row shows that the failure was absorbed and not passed on.
    QCOMPARE(recovered.isCanceled(), cancelled);
    // Recovery must see the same exception text as the binding's error handler did, or none if
    // that stayed silent.
    QCOMPARE(handled, errors);
    if (!cancelled)
        recovered.waitForFinished(); // would rethrow a failure that was not recovered
}

void TestFutureBinding::recover_data()
{
    QTest::addColumn<MakeInt>("make");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("handled");
    QTest::addColumn<bool>("cancelled");

    QTest::newRow("value passes through")
        << MakeInt([](QSemaphore&) { return QtFuture::makeReadyFuture(5); }) << 5 << QString()
        << false;
    QTest::newRow("failure becomes the handler's value") << MakeInt([](QSemaphore&) {
        return failedFuture<int>(std::make_exception_ptr(FormatException("bad")));
    }) << -1 << QStringLiteral("FormatException / FormatException: bad")
                                                         << false;
    QTest::newRow("failure on a pool thread") << MakeInt([](QSemaphore& gate) {
        return QtConcurrent::run([&gate](QPromise<int>& promise) {
            gate.acquire();
            promise.setException(std::make_exception_ptr(TypeError("String", "int")));
        });
    }) << -1 << QStringLiteral("TypeError / type 'String' is not a subtype of type 'int'")
                                              << false;
    QTest::newRow("value on a pool thread") << MakeInt([](QSemaphore& gate) {
        return QtConcurrent::run([&gate] {
            gate.acquire();
            return 9;
        });
    }) << 9 << QString() << false;
    // The way the request service chains it. The then()'s promise is destroyed after the
    // recovering continuation ran: if reading the result had reset the future (takeResult() in
    // Qt 6.4), that promise would finish it again and rerun the continuation, which crashes.
    QTest::newRow("value from a continuation") << MakeInt([](QSemaphore& gate) {
        // The task yields 4 and the continuation doubles it, so recover() is attached to a future
        // that ends with 8.
        return QtConcurrent::run([&gate] {
                   gate.acquire();
                   return 4;
               })
            .then([](int value) { return value * 2; });
    }) << 8 << QString() << false;
    // The expected 0 is a filler, since the result is not read when the future is cancelled.
    QTest::newRow("cancelled stays cancelled")
        << MakeInt([](QSemaphore&) { return abandonedFuture<int>(); }) << 0 << QString() << true;
}

void TestFutureBinding::recover()
{
    QFETCH(MakeInt, make);
    QFETCH(int, expected);
    QFETCH(QString, handled);
    QFETCH(bool, cancelled);
    QSemaphore gate;
    QStringList calls;

    // An exception_ptr comparison tests for the same exception object, not equal text. A mismatch
    // returns -2, which fails the check against the expected -1. The catch blocks inside
    // rethrown() have ended by then, so the current exception is again the one being handled here.
    QFuture<int> recovered = FutureRecovery::recover(make(gate), [&](std::exception_ptr error) {
        calls << rethrown();
        // The pointer passed in is the exception being handled.
        return error == std::current_exception() ? -1 : -2;
    });
    // Comes after recover(), so the pool rows finish with the recovery already attached.
    gate.release();

    QTRY_VERIFY(recovered.isFinished());
    QCOMPARE(recovered.isCanceled(), cancelled);
    QCOMPARE(calls, handled.isEmpty() ? QStringList{} : QStringList{handled});
    // A cancelled future holds no result to read, so the value is compared only in the other rows.
    if (!cancelled)
        QCOMPARE(recovered.result(), expected);
}

// Supplies main() with an application object, which the event delivery behind these tests relies
// on.
QTEST_MAIN(TestFutureBinding)
#include "tst_future_binding.moc"
