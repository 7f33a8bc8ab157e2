#include "screens/support_screen/support_screen.h"

SupportScreen::SupportScreen(QWidget* parent) : PageScaffold(parent) {}

void SupportScreen::initState() {}
