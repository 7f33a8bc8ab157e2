/*
 * Stacks a title bar above a body and keeps the bar's back control and two shortcuts in step with
 * the page's place in its navigation stack. The title bar and imply-back setters, the show event
 * and the stack's routesChanged signal all end in updateBackControl(), which derives one flag for
 * the control and the shortcuts alike. Back control and shortcuts all lead to goBack(). The page
 * learns its stack on being shown; until then the back control stays hidden.
 */
#include "platform/widgets/page_scaffold.h"

#include "platform/navigation/navigation_stack.h"
#include "platform/widgets/cast_shadow.h"
#include "platform/widgets/title_bar.h"

#include <QShortcut>
#include <QVBoxLayout>

PageScaffold::PageScaffold(QWidget* parent)
    : QWidget(parent), m_titleBar(new TitleBar(this)), m_layout(new QVBoxLayout(this)),
      m_escape(new QShortcut(QKeySequence(Qt::Key_Escape), this)),
      m_altLeft(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this)),
      m_titleBarShadow(
          new CastShadow(m_titleBar, ShadowTile(10, QPoint(0, 2), QColor(0, 0, 0, 90), 0)))
{
    setAutoFillBackground(true); // pages slide over each other
    m_titleBar->hide();
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_titleBar);
    setBody(new QWidget(this));

    connect(m_titleBar, &TitleBar::backClicked, this, &PageScaffold::goBack);
    for (QShortcut* shortcut : {m_escape, m_altLeft}) {
        shortcut->setEnabled(false);
        connect(shortcut, &QShortcut::activated, this, &PageScaffold::goBack);
    }
}

void PageScaffold::setTitle(const QString& title)
{
    m_titleBar->setTitle(title);
    setTitleBarVisible(true);
}

QString PageScaffold::title() const
{
    return m_titleBar->title();
}

void PageScaffold::setTitleBarVisible(bool visible)
{
    m_titleBar->setVisible(visible);
    updateBackControl();
}

bool PageScaffold::isTitleBarVisible() const
{
    // isHidden() reflects the bar's own setting, so the answer is right even before the page is on
    // screen.
    return !m_titleBar->isHidden();
}

void PageScaffold::setImplyBack(bool implyBack)
{
    m_implyBack = implyBack;
    updateBackControl();
}

bool PageScaffold::isBackVisible() const
{
    return isTitleBarVisible() && m_titleBar->isBackVisible();
}

void PageScaffold::addTrailingWidget(QWidget* widget, int spacingBefore)
{
    m_titleBar->addTrailingWidget(widget, spacingBefore);
}

void PageScaffold::setBody(QWidget* body)
{
    if (m_body) {
        m_layout->removeWidget(m_body);
        m_body->deleteLater();
    }
    m_body = body;
    m_body->setParent(this);
    m_layout->addWidget(m_body, 1);
    // The title bar's shadow falls on the body.
    m_titleBarShadow->raise();
    // Raised last, so the stacking order stays body, shadow, title bar after a new body comes in.
    m_titleBar->raise();
}

void PageScaffold::goBack()
{
    NavigationStack* stack = NavigationStack::of(this);
    // Without this test a covered page would pop the route lying on top of it.
    if (stack && stack->routeOf(this) == stack->topRoute())
        stack->pop();
}

void PageScaffold::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    NavigationStack* stack = NavigationStack::of(this);
    if (stack != m_stack) {
        // Cut the old stack's signals, or its changes would go on updating a page that has moved.
        if (m_stack)
            disconnect(m_stack, nullptr, this, nullptr);
        m_stack = stack;
        if (m_stack)
            connect(m_stack, &NavigationStack::routesChanged, this,
                    &PageScaffold::updateBackControl);
    }
    updateBackControl();
}

void PageScaffold::updateBackControl()
{
    // Index 0 is the bottom route, with nothing to go back to.
    const bool routeBelow = m_stack && m_stack->routeIndexOf(this) > 0;
    const bool visible = m_implyBack && routeBelow && isTitleBarVisible();
    m_titleBar->setBackVisible(visible);
    m_escape->setEnabled(visible);
    m_altLeft->setEnabled(visible);
}
