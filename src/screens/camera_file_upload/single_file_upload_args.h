#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

// Which photo of a product's series the capture screen takes, and where it is filed.
class SingleFileUploadArgs {
public:
    std::optional<int> currentFileCount;
    std::optional<int> totalFileCount;
    std::optional<QString> lagerNumber;
    std::optional<QString> userId;

    // A new record holding exactly the four values given; this one contributes nothing.
    SingleFileUploadArgs copyWith(int currentFileCount, int totalFileCount,
                                  const QString& lagerNumber, const QString& userId) const;
};

Q_DECLARE_METATYPE(SingleFileUploadArgs)
