// The stored login record: its exact text without the session token, and reading it back.
#include "app/setup_dependencies.h"
#include "platform/errors/format_exception.h"
#include "platform/errors/type_error.h"
#include "platform/registry/service_registry.h"
#include "repositories/local_repository.h"
#include "services/shared_preference_service.h"
#include "support/app_harness.h"
#include "support/developer_log_capture.h"
#include "support/future_outcome.h"

#include <QSettings>
#include <QtTest>

// Drives LocalRepository's save and read of the login record, and checks the stored text both
// through the repository and through a QSettings handle opened here by name. One harness serves
// the whole class, so init() clears the preferences before each test function and each data row;
// otherwise a record left by one case would be what the next one reads. Saves and reads return
// futures, so a test that needs a result waits for its end before looking at value or error. Two
// tests also capture the developer log, because a read traces the stored text and its kind.
class TestLocalStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void savedRecordHasNoTokenAndKeepsMemberOrder();
    void storedTextIsRead_data();
    void storedTextIsRead();
    void storedTokenIsMaskedInTheTrace();
    void aLaterLoginReplacesTheRecordAndItSurvivesANewStore();

private:
    void store(const QString& text);

    std::unique_ptr<AppHarness> m_harness;
};

void TestLocalStore::initTestCase()
{
    m_harness = std::make_unique<AppHarness>();
}

void TestLocalStore::init()
{
    m_harness->clearPreferences();
}

// Stores a raw text without going through LocalRepository, so that a case can hold text which
// saveUserObj() would not write.
void TestLocalStore::store(const QString& text)
{
    m_harness->services.get<SharedPreferencesService>().addStringInPrefs(text);
}

void TestLocalStore::savedRecordHasNoTokenAndKeepsMemberOrder()
{
    LoginResponseWrapper record;
    record.userId = 42;
    record.appVersion = QStringLiteral("2.0.0");
    record.warehouseName = QStringLiteral("Lager Süd");
    record.token = QStringLiteral("secret-session");
    record.userName = QStringLiteral("demo_op1");

    auto saved = watchFuture(m_harness->services.get<LocalRepository>().saveUserObj(record), this);
    QTRY_VERIFY(saved->ended);
    QCOMPARE(saved->value->token,
             QStringLiteral("secret-session")); // the caller's copy is untouched

    // Organisation and application name must be those of the store under test; with others this
    // handle would open a different store and find no record.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Korvane"),
                       QStringLiteral("korvane-photo"));
    // Compares the whole text, since parsing it would hide the member order. The token member
    // stays in place as an empty string and is not left out.
    QCOMPARE(
        settings.value(QStringLiteral("user")).toString(),
        QStringLiteral(
            R"({"user_id":42,"app_version":"2.0.0","warehouse_name":"Lager Süd","token":"","userName":"demo_op1"})"));

    auto read = watchFuture(m_harness->services.get<LocalRepository>().getUserObj(), this);
    QTRY_VERIFY(read->ended);
    // The first half says that the future ended with a value, the second that this value holds a
    // record; an absent record is also a successful end.
    QVERIFY(read->value && *read->value);
    QCOMPARE((*read->value)->userId, 42);
    QCOMPARE((*read->value)->warehouseName, QStringLiteral("Lager Süd"));
    QCOMPARE((*read->value)->userName, QStringLiteral("demo_op1"));
    // A null QString compares equal to an empty one, so this accepts either.
    QCOMPARE((*read->value)->token, QString());
}

void TestLocalStore::storedTextIsRead_data()
{
    QTest::addColumn<QString>("text"); // "<missing>" for no key
    // One of absent, format or type. The test takes any word but the first two as type, so a
    // misspelt outcome would be checked as a TypeError.
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("kindTrace");

    QTest::newRow("missing key") << QStringLiteral("<missing>") << QStringLiteral("absent")
                                 << QStringLiteral("userStr Null");
    // This text is valid JSON for null, so it reads as no record, just like a missing key. Only
    // the traced kind tells the two apart: String here, Null there.
    QTest::newRow("the text null")
        << QStringLiteral("null") << QStringLiteral("absent") << QStringLiteral("userStr String");
    // Text that does not parse ends as a FormatException; the next two rows parse but have the
    // wrong shape and end as a TypeError.
    QTest::newRow("not JSON") << QStringLiteral("{broken") << QStringLiteral("format")
                              << QStringLiteral("userStr String");
    QTest::newRow("JSON but not an object")
        << QStringLiteral("[1]") << QStringLiteral("type") << QStringLiteral("userStr String");
    QTest::newRow("member missing") << QStringLiteral(R"({"user_id":1,"warehouse_name":"w"})")
                                    << QStringLiteral("type") << QStringLiteral("userStr String");
}

void TestLocalStore::storedTextIsRead()
{
    QFETCH(QString, text);
    QFETCH(QString, outcome);
    if (text != QLatin1String("<missing>"))
        store(text);
    // Created after store(), so that anything logged while storing cannot upset the count of two
    // lines below.
    DeveloperLogCapture trace;
    auto read = watchFuture(m_harness->services.get<LocalRepository>().getUserObj(), this);
    QTRY_VERIFY(read->ended);
    if (outcome == QLatin1String("absent")) {
        QVERIFY(read->value && !*read->value);
    } else if (outcome == QLatin1String("format")) {
        QVERIFY(read->errorAs<FormatException>());
    } else {
        QVERIFY(read->errorAs<TypeError>());
    }
    // Both lines are expected in every row: the trace is written even when the text then fails to
    // parse.
    QCOMPARE(trace.lines().size(), 2);
    // A missing key is traced as the word null, so this line reads "userStr null" in the first two
    // rows alike.
    QCOMPARE(trace.lines()[0],
             QStringLiteral("userStr ") +
                 (text == QLatin1String("<missing>") ? QStringLiteral("null") : text));
    QTEST(trace.lines()[1], "kindTrace");
}

void TestLocalStore::storedTokenIsMaskedInTheTrace()
{
    // The record has to be stored as raw text, because saveUserObj() would blank the token.
    store(QStringLiteral(
        R"({"user_id":7,"app_version":"1","warehouse_name":"w","token":"old-secret","userName":"x"})"));
    DeveloperLogCapture trace;
    auto read = watchFuture(m_harness->services.get<LocalRepository>().getUserObj(), this);
    QTRY_VERIFY(read->ended);
    QCOMPARE((*read->value)->userId, 7);
    // Masking concerns the trace alone; the caller still receives the stored token.
    QCOMPARE((*read->value)->token, QStringLiteral("old-secret"));
    QCOMPARE(trace.lines().size(), 2);
    QVERIFY(!trace.lines()[0].contains(QStringLiteral("old-secret")));
    // The start of the record must remain readable, so a trace that dropped the whole text would
    // not pass as masked.
    QVERIFY(trace.lines()[0].startsWith(QStringLiteral(R"(userStr {"user_id":7,)")));
}

void TestLocalStore::aLaterLoginReplacesTheRecordAndItSurvivesANewStore()
{
    LoginResponseWrapper first;
    first.userId = 1;
    first.appVersion = first.warehouseName = QStringLiteral("a");
    // The records differ in userId alone, so the id tells which of them is stored.
    LoginResponseWrapper second = first;
    second.userId = 2;
    m_harness->services.get<LocalRepository>().saveUserObj(first);
    m_harness->services.get<LocalRepository>().saveUserObj(second);

    // The store writes to disk by itself, from the event loop. Handles in one process share
    // unsaved values, so only the file's text shows what a restart would find; this handle
    // must not sync, or it would do the store's writing for it. On Windows the store is the
    // registry, written at once and read afresh by every handle.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Korvane"),
                       QStringLiteral("korvane-photo"));
#ifdef Q_OS_WIN
    const auto persisted = [&settings] {
        return settings.value(QStringLiteral("user")).toString();
    };
    const QString quote = QStringLiteral("\"");
#else
    // Opens the file anew on each call, so every poll sees its current text. A file that does not
    // exist yet counts as empty text, and polling goes on.
    const auto persisted = [&settings] {
        QFile file(settings.fileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const QString quote = QStringLiteral(R"(\")"); // as the INI file escapes it
#endif
    // For id 2 this gives the member name in its stored quotes, then ":2,". The comma keeps 2 from
    // matching 20.
    const auto userId = [&quote](int id) {
        return quote + QStringLiteral("user_id") + quote + QStringLiteral(":%1,").arg(id);
    };
    // QTRY_VERIFY2 runs the event loop between polls, which is what lets the store write.
    QTRY_VERIFY2(persisted().contains(userId(2)), qPrintable(persisted()));
    QVERIFY(!persisted().contains(userId(1)));
    QVERIFY(settings.value(QStringLiteral("user"))
                .toString()
                .startsWith(QStringLiteral(R"({"user_id":2,)")));
}

QTEST_MAIN(TestLocalStore)
#include "tst_local_store.moc"
