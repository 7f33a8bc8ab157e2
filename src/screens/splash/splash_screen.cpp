#include "screens/splash/splash_screen.h"

SplashScreen::SplashScreen(QWidget* parent) : PageScaffold(parent) {}

void SplashScreen::initState() {}
