/*
 * Lays out the start page and runs its two actions. A press on the button asks the provider for
 * the operator's next product; a product opens its details on top of this page, anything else
 * leaves the operator here. The button's busy state is the lock that keeps one check running at a
 * time, so both ways a check can end have to clear it. Signing out puts the login in place of the
 * page stack.
 */
#include "screens/home/home_screen.h"

#include "component/snack_bar_component.h"
#include "platform/async/future_binding.h"
#include "platform/navigation/navigation_stack.h"
#include "platform/state/provider_scope.h"
#include "platform/theme/material_icons.h"
#include "platform/theme/material_theme.h"
#include "platform/widgets/icon_button.h"
#include "providers/home_provider.h"
#include "shared/component/button_component.h"
#include "utils/logger_util.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr double kNextButtonWidthFactor = 0.22;

} // namespace

HomeScreen::HomeScreen(const QString& userId, QWidget* parent)
    : PageScaffold(parent), m_userId(userId)
{
    setObjectName(QStringLiteral("homeScreen"));
    setTitle(QStringLiteral("Home"));

    // Only the icon signs out; the text beside it is a caption.
    m_logoutText = new QLabel(QStringLiteral("Ausloggen"), this);
    m_logoutText->setObjectName(QStringLiteral("logoutText"));
    m_logoutText->setFont(MaterialTheme::textFont(16, QFont::Medium));
    addTrailingWidget(m_logoutText);
    m_logoutButton = new IconButton(MaterialIcons::logout, 24, this);
    m_logoutButton->setObjectName(QStringLiteral("logoutButton"));
    m_logoutButton->setAccessibleName(QStringLiteral("Ausloggen"));
    m_logoutButton->setToolTip(QStringLiteral("Ausloggen"));
    m_logoutButton->setFixedSize(48, 48);
    m_logoutButton->setFocusPolicy(Qt::StrongFocus);
    addTrailingWidget(m_logoutButton, 8);
    connect(m_logoutButton, &IconButton::clicked, this, &HomeScreen::_logout);

    auto* body = new QWidget(this);
    // The button takes the box's width.
    m_nextButtonBox = new QWidget(body);
    m_nextButtonBox->setObjectName(QStringLiteral("nextButtonBox"));
    m_nextButton = new ButtonComponent(
        QStringLiteral("Nächste"), [this] { _nextProduct(); }, {}, m_nextButtonBox);
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    auto* box = new QVBoxLayout(m_nextButtonBox);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_nextButton);

    auto* column = new QVBoxLayout(body);
    column->addStretch(1);
    column->addSpacing(40);
    column->addWidget(m_nextButtonBox, 0, Qt::AlignHCenter);
    column->addStretch(1);
    setBody(body);
}

void HomeScreen::initState()
{
    // Has to run before the button can be pressed: _nextProduct() uses the pointer unchecked.
    _homeProvider = &ProviderScope::read<HomeProvider>(this);
}

void HomeScreen::showEvent(QShowEvent* event)
{
    PageScaffold::showEvent(event);
    _applyScreenSize();
    // Later shows leave the focus where the operator put it.
    if (!m_focusPlaced) {
        // Enter then presses "Nächste" right after the sign-in.
        m_focusPlaced = true;
        m_nextButton->setFocus();
    }
}

void HomeScreen::resizeEvent(QResizeEvent* event)
{
    PageScaffold::resizeEvent(event);
    _applyScreenSize();
}

void HomeScreen::_applyScreenSize()
{
    // Measured on the whole window, not on this page: 1280 wide gives 281.6, rounded to 282.
    m_nextButtonBox->setFixedWidth(qRound(window()->width() * kNextButtonWidthFactor));
}

void HomeScreen::_nextProduct()
{
    // Each answer with a product takes that product out of the operator's queue: while one
    // check runs, further presses do nothing, or the extra products would be lost.
    if (m_nextButton->isBusy())
        return;
    m_nextButton->setBusy(true);
    FutureBinding::whenDone(
        _homeProvider->getImgCheckResponse(m_userId), this,
        [this](const HomeProvider::CheckResult& result) {
            // Cleared before the outcome is looked at, so the early return below leaves a button
            // that works.
            m_nextButton->setBusy(false);
            // No result, a refusal and a success without a product all end in the same prompt; a
            // check that throws is logged without one.
            if (!result || !result->success || !result->data) {
                SnackbarComponent::showSnackbar(
                    this, QStringLiteral("Bitte beginnen Sie mit dem Scannen des nächsten "
                                         "Produkts in unserer Applikation "));
                return;
            }
            // Pushed, not replaced: this page stays below for the next product.
            NavigationStack::of(this)->pushNamed(QStringLiteral("userDetails"),
                                                 QVariant::fromValue(*result->data));
        },
        [this] {
            m_nextButton->setBusy(false);
            // std::current_exception() is empty unless an exception is being handled, so this
            // callback counts on being called from inside a handler.
            LoggerUtil::printException(std::current_exception());
        });
}

void HomeScreen::_logout()
{
    // The stored record and the clients' token stay until the next sign-in replaces them.
    try {
        // The removeAll() condition clears the pages below as well, so no back control leads from
        // the login into the old session.
        NavigationStack::of(this)->pushNamedAndRemoveUntil(QStringLiteral("login"), {},
                                                           NavigationStack::removeAll());
    } catch (...) {
        LoggerUtil::printException(std::current_exception());
    }
}
