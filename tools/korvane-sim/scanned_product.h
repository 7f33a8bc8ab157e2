#pragma once

#include <QString>

#include <boost/json.hpp>

#include <optional>

// A product that the companion app's stand-in has scanned for a user.
struct ScannedProduct {
    QString ovp;
    QString articleNumber;
    QString brandName;
    QString lagerNumber;

    // The "data" of the image-check answer.
    boost::json::object toJson() const;
    // Reads {"ovp", "article", "brand", "lager"} of a scan request; sets error when refused:
    // texts must be one line of at most 200 characters, the storage number a short plain name.
    static bool isValidLagerNumber(const QString& lagerNumber);
    static std::optional<ScannedProduct> fromScanRequest(const boost::json::object& request,
                                                         QString* error);
};
