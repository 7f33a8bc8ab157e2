// The simulator's guards on sign-in, the simulator restarted with the settings each needs:
// password hashes of an older work factor renewed, and repeated failed sign-ins held back.
#include "support/simulator_fixture.h"

#include <QFile>
#include <QPasswordDigestor>
#include <QtTest>

class TestSimSignInSecurity : public QObject, private SimulatorFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void passwordHashesOfOlderWorkFactorsAreRenewedAtSignIn();
    void repeatedFailedSignInsAreHeldBack();
};

void TestSimSignInSecurity::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("KORVANE_SIM_BINARY"))
        QSKIP("KORVANE_SIM_BINARY is not set: the simulator was not built");
    startSimulatorAndReadAccount();
}

void TestSimSignInSecurity::cleanupTestCase()
{
    stopSimulatorIfRunning();
}

void TestSimSignInSecurity::passwordHashesOfOlderWorkFactorsAreRenewedAtSignIn()
{
    const QString usersPath = m_dir.filePath("state/users.json");
    const auto demoEntry = [&] {
        QFile file(usersPath);
        return file.open(QIODevice::ReadOnly)
                   ? boost::json::parse(file.readAll().toStdString()).at("users").at(0).as_object()
                   : boost::json::object();
    };
    // Made at the first start with today's work factor.
    QCOMPARE(demoEntry().at("iterations").as_int64(), 600000);

    // A hash of an older simulator's work factor, for a known password.
    QVERIFY(stopSimulator());
    m_password = QStringLiteral("older-pass1");
    const QByteArray salt = "0123456789abcdef";
    const QByteArray oldHash = QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, m_password.toUtf8(), salt, 20000, 32);
    boost::json::object entry = demoEntry();
    entry["salt"] = salt.toBase64().toStdString();
    entry["passwordHash"] = oldHash.toBase64().toStdString();
    entry["iterations"] = 20000;
    QFile file(usersPath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(
        boost::json::serialize(boost::json::object{{"users", boost::json::array{entry}}})));
    file.close();

    QVERIFY(startSimulator());
    QVERIFY(!signIn().isEmpty()); // checked with the count it was stored with...
    entry = demoEntry();
    QCOMPARE(entry.at("iterations").as_int64(), 600000); // ...and stored anew
    QVERIFY(entry.at("passwordHash").as_string() != oldHash.toBase64().toStdString());
    QVERIFY(!signIn().isEmpty());
    m_password = QStringLiteral("older-pass2");
    QVERIFY(signIn().isEmpty());
    m_password = QStringLiteral("older-pass1");
}

void TestSimSignInSecurity::repeatedFailedSignInsAreHeldBack()
{
    // A wait long enough never to end within the test, so being held back shows in the state.
    const QStringList slow{"--sign-in-backoff-ms", "600000", "--pbkdf2-iterations", "1000"};
    // Wrong passwords one after the other until one is held back; counts those answered first.
    const auto failUntilHeld = [&](const std::function<QString(int)>& userName, int* answered) {
        for (*answered = 0; *answered < 60; ++*answered) {
            QNetworkReply* reply = startSignIn(userName(*answered), "wrong-pass");
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished() || heldBackSignIns() > 0, 30000);
            if (!reply->isFinished())
                return;
            const Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                reply->error(), reply->readAll()};
            reply->deleteLater();
            QCOMPARE(answer.json().at("success").as_bool(), false);
        }
    };

    // One user name: a mistyped password or two cost nothing, 30 guesses are far too many.
    QVERIFY(stopSimulator());
    QVERIFY(startSimulator(slow));
    int answeredForUser = 0;
    failUntilHeld([](int) { return QStringLiteral("demo_opr"); }, &answeredForUser);
    QVERIFY2(answeredForUser >= 3 && answeredForUser < 30,
             qPrintable(QString::number(answeredForUser)));
    // Even the right password waits now: a quick success would tell a guesser it was right.
    QNetworkReply* right = startSignIn("demo_opr", m_password);
    QTRY_COMPARE_WITH_TIMEOUT(heldBackSignIns(), 2, 30000);
    QVERIFY(!right->isFinished());

    // Many user names from one address: held back as well, known name or not.
    QVERIFY(stopSimulator());
    QVERIFY(startSimulator(slow));
    int answeredForAddress = 0;
    failUntilHeld([](int attempt) { return QStringLiteral("guess_%1").arg(attempt); },
                  &answeredForAddress);
    QVERIFY2(answeredForAddress >= 3 && answeredForAddress < 60,
             qPrintable(QString::number(answeredForAddress)));
    right = startSignIn("demo_opr", m_password);
    QTRY_COMPARE_WITH_TIMEOUT(heldBackSignIns(), 2, 30000);
    QVERIFY(!right->isFinished());
}

QTEST_MAIN(TestSimSignInSecurity)
#include "tst_sim_sign_in_security.moc"
