#include "screens/home/home_screen.h"

HomeScreen::HomeScreen(const QString& userId, QWidget* parent)
    : PageScaffold(parent), m_userId(userId)
{
}

void HomeScreen::initState() {}
