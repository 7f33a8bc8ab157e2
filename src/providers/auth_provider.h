#pragma once

#include "platform/state/change_notifier.h"
#include "wrapper/auth/login_response_wrapper.h"
#include "wrapper/object/api_obj_response.h"

#include <QFuture>
#include <QString>

#include <optional>

class DioClientNetwork;
class LocalRepository;

// Signs in against the backend and stores the signed-in user's record.
class AuthProvider : public ChangeNotifier {
    Q_OBJECT

public:
    using LoginResult = std::optional<ApiObjResponse<LoginResponseWrapper>>;

    // Keeps the holder, never the client inside it, so a rebuilt client is used next time.
    AuthProvider(DioClientNetwork& clientHolder, LocalRepository& localRepository,
                 QObject* parent = nullptr);

    // Absent on any failure (written to the console); never fails. A 403 answer ends the
    // session instead and the returned future is never resumed.
    QFuture<LoginResult> loginProvider(const QString& password, const QString& userName);
    QFuture<bool> saveLoginObjProvider(const LoginResponseWrapper& record);

    static QString basicCredentials(const QString& userName, const QString& password);

private:
    DioClientNetwork& m_clientHolder;
    LocalRepository& m_localRepository;
};
