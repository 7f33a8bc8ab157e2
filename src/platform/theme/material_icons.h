#pragma once

#include <QChar>

// Code points of the Material Icons font used by the application.
namespace MaterialIcons {
inline constexpr QChar help{char16_t(0xE887)};
inline constexpr QChar visibility{char16_t(0xE8F4)};
inline constexpr QChar visibilityOff{char16_t(0xE8F5)};
inline constexpr QChar addAPhoto{char16_t(0xE439)};
inline constexpr QChar logout{char16_t(0xE9BA)};
inline constexpr QChar arrowBack{char16_t(0xE5C4)};
} // namespace MaterialIcons
