#pragma once

#include "platform/navigation/route_aware.h"

#include <QPointer>
#include <QWidget>

class NavigationStack;
class QShortcut;
class QVBoxLayout;
class TitleBar;

// A page: an optional title bar and a body below it. The title bar's back control appears when
// the page lies above another route of its navigation stack (unless switched off) and pops the
// page; Escape and Alt+Left do the same wherever the back control is shown.
//
// A screen may derive from this class and override initState() for work that needs the page's
// place in the widget tree (state lookups); the navigation stack calls it once on adoption.
class PageScaffold : public QWidget, public RouteAware {
    Q_OBJECT
public:
    explicit PageScaffold(QWidget* parent = nullptr);

    // Setting a title shows the title bar.
    void setTitle(const QString& title);
    QString title() const;
    void setTitleBarVisible(bool visible);
    bool isTitleBarVisible() const;
    TitleBar* titleBar() const { return m_titleBar; }

    // Whether the back control may appear (default true); it still needs a route below.
    void setImplyBack(bool implyBack);
    bool isBackVisible() const;

    void addTrailingWidget(QWidget* widget, int spacingBefore = 0);

    // Takes ownership of `body`, replacing the previous one.
    void setBody(QWidget* body);
    QWidget* body() const { return m_body; }

    void initState() override {}

public slots:
    // Pops this page if it is the top route of its stack.
    void goBack();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateBackControl();

    TitleBar* m_titleBar;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_layout;
    QShortcut* m_escape;
    QShortcut* m_altLeft;
    bool m_implyBack = true;
    QPointer<NavigationStack> m_stack;
    QWidget* m_titleBarShadow;
};
