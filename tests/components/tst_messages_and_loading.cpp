/*
 * Runs the snackbar, the toast, the loading dialog and the navigation helpers against a
 * UiTestRoot, which supplies a route stack and a message host. Pages and the loading dialog are
 * routes on that stack, while bars belong to the host, so clearing the stack removes a dialog but
 * leaves a bar showing. A navigation key given to the root lets code without a page reach the
 * stack; used before any root holds it, it leads to a StateError.
 */
#include "support/ui_test_root.h"

#include "app/navigation_service.h"
#include "component/snack_bar_component.h"
#include "component/toast_component.h"
#include "platform/errors/state_error.h"
#include "platform/navigation/modal_barrier.h"
#include "platform/navigation/navigation_key.h"
#include "platform/widgets/circular_progress_indicator.h"
#include "utils/loading_utils.h"
#include "utils/navigation_util.h"

#include <QLabel>
#include <QTest>

using namespace std::chrono_literals;

class TestMessagesAndLoading : public QObject {
    Q_OBJECT

private slots:
    void snackbarFloatsCentredForFourSeconds();
    void toastIsFixedForFiveSecondsAndSurvivesTheClearTo();
    void loadingDialog_data();
    void loadingDialog();
    void loadingDialogIgnoresClicksAndKeys();
    void navigationUtilWithoutStackIsAnError();
    void navigationServiceIsOneInstance();
};

void TestMessagesAndLoading::snackbarFloatsCentredForFourSeconds()
{
    UiTestRoot root;
    root.show();
    QWidget* page = root.stack->pushNamed(QStringLiteral("a"));
    SnackbarComponent::showSnackbar(page, QStringLiteral("Datei erfolgreich hochgeladen"));
    // The second message does not replace the first; it waits in the host's queue, hence the count
    // of 1 below.
    SnackbarComponent::showSnackbar(page, QStringLiteral("zweite"));
    const auto bar = root.host->currentBar();
    QVERIFY(bar);
    QCOMPARE(bar->text, QStringLiteral("Datei erfolgreich hochgeladen"));
    QVERIFY(bar->floating);
    QCOMPARE(bar->duration, 4000ms);
    QVERIFY(bar->alignment & Qt::AlignHCenter);
    QCOMPARE(root.host->queuedCount(), 1);
}

void TestMessagesAndLoading::toastIsFixedForFiveSecondsAndSurvivesTheClearTo()
{
    // Declared before the root, so the key is destroyed after the root that was given its address.
    NavigationUtil navigation;
    UiTestRoot root(&navigation.navigationKey);
    root.show();
    root.stack->pushNamed(QStringLiteral("Home"));
    root.stack->pushNamed(QStringLiteral("a"));
    LoadingUtils::showLoadingDialog(root.stack->currentPage());

    // The toast comes first and the clear second, so the bar has to outlive the page that was
    // current when it was shown.
    ToastComponent::showSnackBar(navigation.navigationKey.currentContext());
    // Takes away Home, a and the open loading dialog in one go and leaves login as the only route.
    navigation.pushNamedAndRemoveUntil();

    QCOMPARE(root.stack->routeNames(), QStringList{QStringLiteral("login")});
    const auto bar = root.host->currentBar();
    QVERIFY(bar);
    QCOMPARE(bar->text, QStringLiteral("Anmeldesitzung abgelaufen, bitte erneut anmelden"));
    QVERIFY(!bar->floating);
    QCOMPARE(bar->duration, 5000ms);
    QVERIFY(root.host->barWidget()->isVisible());
}

void TestMessagesAndLoading::loadingDialog_data()
{
    QTest::addColumn<std::optional<QString>>("subTitle");
    QTest::newRow("without subtitle") << std::optional<QString>();
    QTest::newRow("with subtitle") << std::optional<QString>(
        QStringLiteral("Bitte das Gerät um 90 Grad im Uhrzeigersinn drehen"));
}

void TestMessagesAndLoading::loadingDialog()
{
    QFETCH(std::optional<QString>, subTitle);
    UiTestRoot root;
    root.show();
    // The geometry checks below need a window that has been laid out and shown.
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QWidget* page = root.stack->pushNamed(QStringLiteral("a"));

    LoadingUtils::showLoadingDialog(page, subTitle);
    // The dialog is a route of its own above the page, which is why it can be found as the top
    // route and closed by name or by pop.
    QCOMPARE(root.stack->routeNames(),
             (QStringList{QStringLiteral("a"), LoadingUtils::routeName()}));
    auto* barrier = qobject_cast<ModalBarrier*>(root.stack->topRoute());
    QVERIFY(barrier);
    QWidget* content = barrier->content();
    auto* indicator = content->findChild<CircularProgressIndicator*>();
    QVERIFY(indicator && indicator->isVisible());
    QVERIFY(indicator->isSpinning());
    auto* title = content->findChild<QLabel*>(QStringLiteral("loadingTitle"));
    QCOMPARE(title->text(), QString::fromUtf8("Wird hochgeladen\u2026"));
    // QRect::bottom() is the last row inside the rectangle, so one more is subtracted to get the
    // gap. With the indicator ending at row 35 and the title starting at row 44, the gap is 44 -
    // 35 - 1 = 8.
    QCOMPARE(title->geometry().top() - indicator->geometry().bottom() - 1, 8);
    QCOMPARE(content->layout()->contentsMargins(), QMargins(7, 0, 0, 0));

    auto* sub = content->findChild<QLabel*>(QStringLiteral("loadingSubTitle"));
    if (subTitle) {
        QVERIFY(sub);
        QCOMPARE(sub->text(), *subTitle);
        QCOMPARE(sub->geometry().top() - title->geometry().bottom() - 1, 8);
    } else {
        QCOMPARE(sub, nullptr);
        // Without a subtitle the title is the only label; no empty label takes up space below it.
        QCOMPARE(content->findChildren<QLabel*>().size(), 1);
    }

    LoadingUtils::hideLoadingDialog(page);
    QCOMPARE(root.stack->routeNames(), QStringList{QStringLiteral("a")});
}

// Two pages lie below the dialog, so closing the dialog or going back a page would both show in
// the route names.
void TestMessagesAndLoading::loadingDialogIgnoresClicksAndKeys()
{
    UiTestRoot root;
    root.show();
    root.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&root));
    root.stack->pushNamed(QStringLiteral("a"));
    QWidget* page = root.stack->pushNamed(QStringLiteral("b"));
    LoadingUtils::showLoadingDialog(page);
    QWidget* barrier = root.stack->topRoute();

    // Both clicks land near the edges of the barrier, away from the dialog's content, where a
    // dismissible barrier would close.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(barrier->width() - 4, 60));
    QTest::keyClick(barrier, Qt::Key_Escape);
    // Alt+Left is the usual shortcut for going back.
    QTest::keyClick(barrier, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(root.stack->routeNames(),
             (QStringList{QStringLiteral("a"), QStringLiteral("b"), LoadingUtils::routeName()}));
}

void TestMessagesAndLoading::navigationUtilWithoutStackIsAnError()
{
    NavigationUtil navigation;
    // The key was never handed to a root, so there is no stack to act on, and the call throws
    // instead of quietly doing nothing.
    QVERIFY_THROWS_EXCEPTION(StateError, navigation.pushNamedAndRemoveUntil());
}

void TestMessagesAndLoading::navigationServiceIsOneInstance()
{
    QCOMPARE(&navigationService(), &navigationService());
    UiTestRoot root(&navigationService().navigationKey);
    // Building the root with the shared key is enough to attach it; no page has to be pushed
    // first.
    QCOMPARE(navigationService().navigationKey.currentState(), root.stack);
}

QTEST_MAIN(TestMessagesAndLoading)
#include "tst_messages_and_loading.moc"
