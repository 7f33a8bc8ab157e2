#include "screens/user_details_screen/user_details_screen.h"

UserDetailsScreen::UserDetailsScreen(const ImgCheckResponseWrapper& product, QWidget* parent)
    : PageScaffold(parent), m_product(product)
{
}

void UserDetailsScreen::initState() {}
