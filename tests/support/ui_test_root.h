/*
 * Gives navigation tests real widgets to work on without the application's own pages. UiTestRoot
 * hands its static generate() to the navigation stack, which gets a TestPage, a null pointer or a
 * TypeError back depending on the route's name and argument. Each page carries its route name as
 * object name and title, so a test can tell which one is showing.
 */
#pragma once

#include "platform/errors/type_error.h"
#include "platform/messages/messenger_host.h"
#include "platform/navigation/navigation_stack.h"
#include "platform/widgets/page_scaffold.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

// A page for navigation tests: a titled scaffold with one text input named "input".
class TestPage : public PageScaffold {
public:
    explicit TestPage(const QString& name)
    {
        setObjectName(name);
        setTitle(name);
        auto* body = new QWidget(this);
        auto* layout = new QVBoxLayout(body);
        auto* input = new QLineEdit(body);
        input->setObjectName(QStringLiteral("input"));
        layout->addWidget(input);
        layout->addStretch();
        setBody(body);
    }

    // The search goes through all descendants by object name, so it finds the field although it
    // sits inside the body widget rather than directly under the page.
    QLineEdit* input() const { return findChild<QLineEdit*>(QStringLiteral("input")); }
};

// The application root in miniature: a navigation stack under a message-bar host. Unknown
// names give no page; "typed" requires a text argument.
class UiTestRoot : public QWidget {
public:
    explicit UiTestRoot(NavigationKey* key = nullptr)
        : stack(new NavigationStack(&UiTestRoot::generate, key, this)), host(nullptr)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(stack);
        host = new MessengerHost(this);
        // Without an animation, tests need not wait for a page change to play out.
        stack->setTransitionDuration(std::chrono::milliseconds(0));
        resize(800, 600);
    }

    // The caller owns the returned page. Names are compared case-sensitively: "Home" gives a page,
    // "home" gives null.
    static std::unique_ptr<QWidget> generate(const RouteSettings& settings)
    {
        static const QStringList known = {QStringLiteral("login"), QStringLiteral("Home"),
                                          QStringLiteral("a"), QStringLiteral("b"),
                                          QStringLiteral("c")};
        if (settings.name == QStringLiteral("typed")) {
            // The stored type must be exactly QString; a value that could merely be converted is
            // refused. The number 7 throws with "int" and "String"; an empty argument has no type
            // name, so "Null" stands in for it.
            if (settings.arguments.typeId() != QMetaType::QString)
                throw TypeError(settings.arguments.typeName() ? settings.arguments.typeName()
                                                              : "Null",
                                "String");
            return std::make_unique<TestPage>(settings.name);
        }
        if (!known.contains(settings.name))
            return nullptr;
        return std::make_unique<TestPage>(settings.name);
    }

    NavigationStack* stack;
    MessengerHost* host;
};
