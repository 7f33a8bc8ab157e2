#pragma once

#include "platform/navigation/navigation_key.h"

// Reaches the root navigation stack from code that has no screen at hand.
class NavigationUtil {
public:
    NavigationKey navigationKey;

    // Removes every route, pages and dialogs alike, and opens "login" as the only page. Throws
    // StateError while no navigation stack holds the key.
    void pushNamedAndRemoveUntil();
};
