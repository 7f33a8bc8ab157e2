/*
 * Holds a function-local static, so even concurrent first calls construct it once.
 */
#include "app/navigation_service.h"

#include "utils/navigation_util.h"

NavigationUtil& navigationService()
{
    static NavigationUtil instance;
    return instance;
}
