#pragma once

// The kind of text an input field takes.
enum class KeyboardType {
    Text,      // one line
    Multiline, // several lines; Enter starts a new one
};
