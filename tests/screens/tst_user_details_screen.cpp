/*
 * Opens the product details page above Home with a made-up product and checks its texts, its
 * spacing and what "Nächste" does. The login record decides the outcome: tests store it through
 * LocalRepository, write raw text to the preferences, or leave it out. With a readable record the
 * button opens the capture page, whose arguments carry the user id, the storage number and the
 * length of the photo series. Otherwise the routes stay as they are and only log output tells that
 * the press was handled. Preferences are cleared before each test, so a record has to be stored
 * before the button is pressed.
 */
#include "support/app_harness.h"
#include "support/console_capture.h"
#include "support/developer_log_capture.h"

#include "app/setup_dependencies.h"
#include "platform/messages/messenger_host.h"
#include "platform/registry/service_registry.h"
#include "platform/widgets/icon_button.h"
#include "platform/widgets/page_scaffold.h"
#include "platform/widgets/title_bar.h"
#include "repositories/local_repository.h"
#include "screens/camera_file_upload/industrial_camera_file_upload_screen.h"
#include "services/shared_preference_service.h"
#include "shared/component/button_component.h"
#include "wrapper/img_check_response_wrapper.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

// The product details screen: what it shows, and how "Nächste" starts a series of photos.
class TestUserDetailsScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showsTheProductAndFollowsTheScreenWidth();
    void nextStartsASeriesSizedByOvp_data();
    void nextStartsASeriesSizedByOvp();
    void enterPressesNext();
    void withoutStoredRecordNothingHappens();
    void unreadableStoredRecordIsLoggedOnly_data();
    void unreadableStoredRecordIsLoggedOnly();
    void backReturnsToHome();

private:
    // Only ovp varies between tests, as it alone decides the length of the series; the other
    // values are fixed so that label texts and arguments can be compared with them.
    static ImgCheckResponseWrapper product(const QString& ovp);
    // Stores a login record for user `userId`, opens Home for it and the details above.
    PageScaffold* openDetails(const ImgCheckResponseWrapper& product, qint64 userId = 42);
    void storeLogin(qint64 userId);
    // Searches the current page, so it gives null once a page without such a button is on top.
    ButtonComponent* nextButton() const;

    // Outlives m_app: members are destroyed in reverse order of declaration.
    std::unique_ptr<AppHarness> m_harness;
    std::unique_ptr<MyApp> m_app;
};

void TestUserDetailsScreen::initTestCase()
{
    m_harness = std::make_unique<AppHarness>();
}

void TestUserDetailsScreen::init()
{
    m_harness->resetPeers();
    // Without this, a record stored by an earlier test would still be found by the tests that need
    // none.
    m_harness->clearPreferences();
    m_app = m_harness->startApp();
    m_app->activateWindow();
    // Key events depend on the active window, so no test starts before the window has become
    // active.
    QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
}

void TestUserDetailsScreen::cleanup()
{
    m_app.reset();
}

ImgCheckResponseWrapper TestUserDetailsScreen::product(const QString& ovp)
{
    ImgCheckResponseWrapper record;
    record.ovp = ovp;
    record.articleNumber = QStringLiteral("A-4711");
    // The umlaut and the ampersand show that the brand reaches its label unchanged, with no
    // escaping.
    record.brandName = QStringLiteral("Bräunig & Söhne");
    record.lagerNumber = QStringLiteral("L 17/3");
    return record;
}

void TestUserDetailsScreen::storeLogin(qint64 userId)
{
    LoginResponseWrapper record;
    record.userId = userId;
    record.appVersion = QStringLiteral("2.0.0");
    record.warehouseName = QStringLiteral("Lager Nord");
    record.token = QStringLiteral("secret");
    // Blocks until the record is saved, so a click right after this call finds it.
    m_harness->services.get<LocalRepository>().saveUserObj(record).waitForFinished();
}

// Gives null if the page on top is not a PageScaffold. A userId of 0 stores no record but still
// opens Home, with "0" as its argument.
PageScaffold* TestUserDetailsScreen::openDetails(const ImgCheckResponseWrapper& product,
                                                 qint64 userId)
{
    if (userId > 0)
        storeLogin(userId);
    NavigationStack* stack = m_app->navigator();
    // Clears the stack first, so the routes are exactly Home and userDetails whatever the app had
    // opened at its start.
    stack->pushNamedAndRemoveUntil(QStringLiteral("Home"), QString::number(userId),
                                   NavigationStack::removeAll());
    return qobject_cast<PageScaffold*>(
        stack->pushNamed(QStringLiteral("userDetails"), QVariant::fromValue(product)));
}

ButtonComponent* TestUserDetailsScreen::nextButton() const
{
    return m_app->navigator()->currentPage()->findChild<ButtonComponent*>(
        QStringLiteral("nextButton"));
}

void TestUserDetailsScreen::showsTheProductAndFollowsTheScreenWidth()
{
    PageScaffold* page = openDetails(product(QStringLiteral("No")));
    QVERIFY(page);
    QCOMPARE(page->title(), QStringLiteral("Home"));
    QVERIFY(page->isBackVisible());

    const auto line = [page](const char* name) {
        return page->findChild<QLabel*>(QString::fromLatin1(name));
    };
    QLabel* article = line("articleNumberLabel");
    QLabel* brand = line("brandNameLabel");
    QLabel* lager = line("lagerNumberLabel");
    // findChild() gives null for an unknown name, so all three labels are checked before their
    // texts are read.
    QVERIFY(article && brand && lager);
    QCOMPARE(article->text(), QStringLiteral("Artikel Nummer : A-4711"));
    QCOMPARE(brand->text(), QStringLiteral("Marke : Bräunig & Söhne"));
    QCOMPARE(lager->text(), QStringLiteral("Lager Nummer : L 17/3"));
    QCOMPARE(article->font().pixelSize(), 26);

    // Start-aligned lines, 12 px after each, then 40 px before the button.
    ButtonComponent* next = nextButton();
    QVERIFY(next);
    QCOMPARE(next->title(), QStringLiteral("Nächste"));
    QCOMPARE(next->accessibleName(), QStringLiteral("Nächste"));
    // Brings the widgets into the page's coordinates, so that distances can be taken between
    // widgets with different parents.
    const auto topOf = [page](QWidget* w) { return w->mapTo(page, QPoint(0, 0)); };
    // y plus height is the first row below a label, so the difference is the gap itself: a label
    // at 100 with height 30 puts the next one at 142.
    QCOMPARE(topOf(brand).y() - (topOf(article).y() + article->height()), 12);
    QCOMPARE(topOf(lager).y() - (topOf(brand).y() + brand->height()), 12);
    // The last line keeps its own 12 px below it, and the 40 px come on top, 52 in all.
    QCOMPARE(topOf(next).y() - (topOf(lager).y() + lager->height()), 12 + 40);
    QCOMPARE(topOf(brand).x(), topOf(article).x());
    QCOMPARE(topOf(next).x(), topOf(article).x());

    QCOMPARE(next->width(), qRound(m_app->width() * 0.22));
    m_app->resize(1000, 700);
    // 22 percent of the new width of 1000. Awaited, since the resize may reach the button only
    // through the event loop.
    QTRY_COMPARE(next->width(), 220);
}

void TestUserDetailsScreen::nextStartsASeriesSizedByOvp_data()
{
    QTest::addColumn<QString>("ovp");
    QTest::addColumn<int>("total");
    // Only the exact text "No" asks for four photos. Other case, a trailing blank or an empty
    // value all give a series of one.
    QTest::newRow("No: four sides") << QStringLiteral("No") << 4;
    QTest::newRow("no") << QStringLiteral("no") << 1;
    QTest::newRow("NO") << QStringLiteral("NO") << 1;
    QTest::newRow("Yes") << QStringLiteral("Yes") << 1;
    QTest::newRow("empty") << QString() << 1;
    QTest::newRow("No with a blank") << QStringLiteral("No ") << 1;
}

void TestUserDetailsScreen::nextStartsASeriesSizedByOvp()
{
    QFETCH(QString, ovp);
    QFETCH(int, total);
    openDetails(product(ovp), 42);

    QTest::mouseClick(nextButton(), Qt::LeftButton);
    NavigationStack* stack = m_app->navigator();
    QTRY_COMPARE(stack->routeNames(), (QStringList{"Home", "userDetails", "indusrtialCamera"}));
    auto* capture = qobject_cast<IndustrialCameraFileUploadScreen*>(stack->currentPage());
    QVERIFY(capture);
    // Refers to the arguments held by the capture page, so it is valid only while that page
    // exists.
    const SingleFileUploadArgs& args = capture->args();
    // Counting starts at 1: with "No" the page opens as photo 1 of 4, otherwise as 1 of 1.
    QCOMPARE(args.currentFileCount, 1);
    QCOMPARE(args.totalFileCount, total);
    QCOMPARE(args.lagerNumber, QStringLiteral("L 17/3"));
    QCOMPARE(args.userId, QStringLiteral("42"));
}

void TestUserDetailsScreen::enterPressesNext()
{
    // User 7 instead of the usual 42, so a fixed id in the arguments could not pass.
    openDetails(product(QStringLiteral("Yes")), 7);
    // The key goes to the page, not to the button, so Enter has to work without the button being
    // focused first.
    QTest::keyClick(m_app->navigator()->currentPage(), Qt::Key_Return);
    QTRY_COMPARE(m_app->navigator()->routeNames().size(), 3);
    auto* capture =
        qobject_cast<IndustrialCameraFileUploadScreen*>(m_app->navigator()->currentPage());
    QVERIFY(capture);
    QCOMPARE(capture->args().userId, QStringLiteral("7"));
}

void TestUserDetailsScreen::withoutStoredRecordNothingHappens()
{
    openDetails(product(QStringLiteral("No")), 0);
    // Both captures start after the page is open, so they hold only what the click causes.
    DeveloperLogCapture log;
    ConsoleCapture console;

    QTest::mouseClick(nextButton(), Qt::LeftButton);
    // Nothing visible changes in this case, so the log line is the sign that the stored record has
    // been looked up.
    QTRY_VERIFY(log.lines().contains(QStringLiteral("userStr Null")));
    // Gives a navigation that might still be queued the chance to run; otherwise the checks below
    // could pass too early.
    QCoreApplication::processEvents();

    QCOMPARE(m_app->navigator()->routeNames(), (QStringList{"Home", "userDetails"}));
    QVERIFY(!m_app->messenger()->currentBar());
    QVERIFY(!console.text().contains(QStringLiteral("Exception caught")));
}

void TestUserDetailsScreen::unreadableStoredRecordIsLoggedOnly_data()
{
    QTest::addColumn<QString>("stored");
    // The rows fail at different stages: text that does not parse, valid JSON that is no object,
    // and an object that lacks a required field.
    QTest::newRow("not JSON") << QStringLiteral("{\"user_id\": 42,");
    QTest::newRow("not an object") << QStringLiteral("[42]");
    QTest::newRow("missing app_version")
        << QStringLiteral(R"({"user_id":42,"warehouse_name":"Lager Nord","token":""})");
}

void TestUserDetailsScreen::unreadableStoredRecordIsLoggedOnly()
{
    QFETCH(QString, stored);
    openDetails(product(QStringLiteral("No")), 0);
    // Written past LocalRepository, which stores only complete records and so could not produce
    // these texts.
    m_harness->services.get<SharedPreferencesService>().addStringInPrefs(stored);
    ConsoleCapture console;

    QTest::mouseClick(nextButton(), Qt::LeftButton);
    QTRY_VERIFY(console.text().contains(QStringLiteral("Exception caught: ")));
    QCoreApplication::processEvents();
    QCOMPARE(m_app->navigator()->routeNames(), (QStringList{"Home", "userDetails"}));
    QVERIFY(!m_app->messenger()->currentBar());

    // The screen still works once a readable record is there.
    storeLogin(5);
    // The same page and button are used again, so the earlier exception must not have left the
    // button blocked.
    QTest::mouseClick(nextButton(), Qt::LeftButton);
    QTRY_COMPARE(m_app->navigator()->routeNames().size(), 3);
}

void TestUserDetailsScreen::backReturnsToHome()
{
    storeLogin(42);
    NavigationStack* stack = m_app->navigator();
    // Opened by hand rather than with openDetails(), which returns only the details page. The
    // QPointer turns null if Home is deleted, so the comparison at the end cannot match a stale
    // address.
    const QPointer<QWidget> home = stack->pushNamedAndRemoveUntil(
        QStringLiteral("Home"), QStringLiteral("42"), NavigationStack::removeAll());
    auto* details = qobject_cast<PageScaffold*>(stack->pushNamed(
        QStringLiteral("userDetails"), QVariant::fromValue(product(QStringLiteral("No")))));
    QVERIFY(details && details->isBackVisible());

    QTest::mouseClick(details->titleBar()->backButton(), Qt::LeftButton);
    QTRY_COMPARE(stack->routeNames(), QStringList{"Home"});
    // The same Home as before, not a new one built on the way back.
    QCOMPARE(stack->currentPage(), home.data());
}

QTEST_MAIN(TestUserDetailsScreen)
#include "tst_user_details_screen.moc"
