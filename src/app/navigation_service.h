#pragma once

class NavigationUtil;

// The process's navigation handle, created at its first use.
NavigationUtil& navigationService();
