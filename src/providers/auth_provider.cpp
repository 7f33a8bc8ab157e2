/*
 * Signs a user in with HTTP Basic credentials and hands the record to the local repository for
 * storing. loginProvider() posts to the login path and parses the answer, or gives an empty result
 * on failure. Saving is a separate call, not part of signing in.
 */
#include "providers/auth_provider.h"

#include "platform/async/future_recovery.h"
#include "repositories/local_repository.h"
#include "services/networks/answer_body.h"
#include "services/networks/dio_client_network.h"
#include "utils/logger_util.h"

AuthProvider::AuthProvider(DioClientNetwork& clientHolder, LocalRepository& localRepository,
                           QObject* parent)
    : ChangeNotifier(parent), m_clientHolder(clientHolder), m_localRepository(localRepository)
{
}

QString AuthProvider::basicCredentials(const QString& userName, const QString& password)
{
    // User a with password b gives a:b, sent as Basic YTpi. The first colon ends the user name, so
    // the name itself must not contain one.
    const QByteArray credentials = (userName + QLatin1Char(':') + password).toUtf8();
    return QStringLiteral("Basic ") + QString::fromLatin1(credentials.toBase64());
}

QFuture<AuthProvider::LoginResult> AuthProvider::loginProvider(const QString& password,
                                                               const QString& userName)
{
    // Errors are caught twice: recover() takes those that arrive in the future, the catch those
    // thrown before there is one.
    try {
        HttpClient& client = m_clientHolder.currentClient();
        HttpHeaders headers;
        // Only this request carries the credentials; they never become a default header.
        headers.set(QStringLiteral("Authorization"), basicCredentials(userName, password));
        QUrl url = client.options().baseUrl;
        // Replaces the base URL's whole path; scheme, host and port stay.
        url.setPath(QStringLiteral("/app/login_auth"));
        return FutureRecovery::recover(
            client.post(url, {}, headers).then([](const HttpResponse& response) -> LoginResult {
                return ApiObjResponse<LoginResponseWrapper>::fromJson(
                    AnswerBody::asObject(response.body, "login answer"),
                    &LoginResponseWrapper::fromJson);
            }),
            [](const std::exception_ptr& error) -> LoginResult {
                LoggerUtil::printException(error);
                return std::nullopt;
            });
    } catch (...) {
        LoggerUtil::printException(std::current_exception());
        return QtFuture::makeReadyFuture(LoginResult());
    }
}

QFuture<bool> AuthProvider::saveLoginObjProvider(const LoginResponseWrapper& record)
{
    // A failed save comes out as the future's exception, not as false.
    return m_localRepository.saveUserObj(record).then(
        [](const LoginResponseWrapper&) { return true; });
}
