#pragma once

#include "platform/state/change_notifier.h"
#include "wrapper/img_check_response_wrapper.h"
#include "wrapper/object/api_obj_response.h"

#include <QFuture>
#include <QString>

#include <optional>

class NetworkRepository;

// Asks the backend for the next product the user has scanned.
class HomeProvider : public ChangeNotifier {
    Q_OBJECT

public:
    using CheckResult = std::optional<ApiObjResponse<ImgCheckResponseWrapper>>;

    explicit HomeProvider(NetworkRepository& repository, QObject* parent = nullptr);

    // Absent when the answer cannot be read (written to the console); never fails.
    QFuture<CheckResult> getImgCheckResponse(const QString& userId);

private:
    NetworkRepository& m_repository;
};
