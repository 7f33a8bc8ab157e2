#pragma once

#include "app/my_app.h"
#include "platform/messages/messenger_host.h"
#include "shared/component/textfield_component.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

// Small GUI actions shared by the screen tests: find a control, type into an input field, read
// what the message-bar host shows.
namespace GuiActions {

// The named control on the application's current page.
template <typename T> T* control(const MyApp& app, const char* objectName)
{
    QWidget* page = app.navigator()->currentPage();
    return page ? page->findChild<T*>(QString::fromLatin1(objectName)) : nullptr;
}

// Types `text` at the end of the field, as keys. QTest::keyClicks cannot send characters
// outside ASCII, so those go as key events carrying the character.
inline void typeInto(TextFiledComponent* field, const QString& text)
{
    QWidget* editor = field->editor();
    editor->setFocus();
    for (QChar ch : text) {
        if (ch == QLatin1Char('\n'))
            QTest::keyClick(editor, Qt::Key_Return);
        else if (ch.unicode() < 0x80)
            QTest::keyClicks(editor, QString(ch));
        else
            QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// The text the field shows right now (not the controller's copy).
inline QString shownText(const TextFiledComponent* field)
{
    if (auto* line = qobject_cast<QLineEdit*>(field->editor()))
        return line->text();
    if (auto* multi = qobject_cast<QPlainTextEdit*>(field->editor()))
        return multi->toPlainText();
    return {};
}

// How far `widget`'s centre lies right of (and below) the centre of `reference`, an ancestor.
inline QPoint offsetFromCentre(const QWidget* widget, const QWidget* reference)
{
    const QRect area(widget->mapTo(reference, QPoint(0, 0)), widget->size());
    return area.center() - reference->rect().center();
}

inline QString currentBarText(const MyApp& app)
{
    const auto bar = app.messenger()->currentBar();
    return bar ? bar->text : QString();
}

// Every bar text shown so far, from a spy on MessengerHost::barShown.
inline QStringList shownBars(const QSignalSpy& spy)
{
    QStringList texts;
    for (const QList<QVariant>& arguments : spy)
        texts << arguments.at(0).toString();
    return texts;
}

// With KORVANE_SCREENSHOT_DIR set, saves what `window` shows as <name>.png there: the states
// that only last while a peer is slow are photographed where the tests hold them.
inline void saveScreenshot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QTest::qWait(350); // a spinner's arc is a dot when it has just started
    window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace GuiActions
