#include "screens/login/login_screen.h"

LoginScreen::LoginScreen(QWidget* parent) : PageScaffold(parent) {}

void LoginScreen::initState() {}
