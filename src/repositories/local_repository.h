#pragma once

#include "wrapper/auth/login_response_wrapper.h"

#include <QFuture>

#include <optional>

class SharedPreferencesService;

// Turns the signed-in user's record into stored text and back. The session token is never
// stored: it stays in memory with the HTTP clients.
class LocalRepository {
public:
    explicit LocalRepository(SharedPreferencesService& preferences) : m_preferences(preferences) {}

    QFuture<LoginResponseWrapper> saveUserObj(const LoginResponseWrapper& record);
    // Absent when nothing (or the text "null") is stored; fails on unreadable text.
    QFuture<std::optional<LoginResponseWrapper>> getUserObj();

    static QString storedText(const LoginResponseWrapper& record);

private:
    SharedPreferencesService& m_preferences;
};
