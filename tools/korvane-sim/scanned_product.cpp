/*
 * Turns a scan request into a checked product, and a product into JSON. fromScanRequest() tests
 * each field in turn for presence, then the free texts for length and control characters, and
 * stops at the first fault with its message in error; the storage number must also pass
 * isValidLagerNumber(). A product is returned only when all four fields pass, so callers never see
 * a half-filled one.
 */
#include "scanned_product.h"

#include <QRegularExpression>

namespace {

constexpr qsizetype maxTextLength = 200;

// A missing key, a value of another type and an empty string all give nullopt, so callers need one
// message for the three.
std::optional<QString> nonEmptyText(const boost::json::object& object, std::string_view key)
{
    const auto* value = object.if_contains(key);
    if (!value || !value->is_string() || value->get_string().empty())
        return std::nullopt;
    const auto& text = value->get_string();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool isShortLine(const QString& text)
{
    // Counts code points rather than UTF-16 units: 200 emoji that take two QChars each still pass.
    if (text.toUcs4().size() > maxTextLength)
        return false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace

bool ScannedProduct::isValidLagerNumber(const QString& lagerNumber)
{
    // The storage number names a folder of the storage service: plain characters only.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,64}")));
    return pattern.match(lagerNumber).hasMatch();
}

boost::json::object ScannedProduct::toJson() const
{
    // These keys differ from the ones fromScanRequest() reads, so this output cannot be fed back
    // as a request.
    return {{"OVP", ovp.toStdString()},
            {"article_number", articleNumber.toStdString()},
            {"brand_name", brandName.toStdString()},
            {"lager_number", lagerNumber.toStdString()}};
}

std::optional<ScannedProduct> ScannedProduct::fromScanRequest(const boost::json::object& request,
                                                              QString* error)
{
    ScannedProduct product;
    const auto ovp = nonEmptyText(request, "ovp");
    if (!ovp || (*ovp != QLatin1String("Yes") && *ovp != QLatin1String("No"))) {
        *error = QStringLiteral("\"ovp\" must be \"Yes\" or \"No\"");
        return std::nullopt;
    }
    product.ovp = *ovp;
    // The targets point into product, so the loop fills it in place; the order decides which bad
    // field is reported first.
    const std::pair<std::string_view, QString*> fields[] = {{"article", &product.articleNumber},
                                                            {"brand", &product.brandName},
                                                            {"lager", &product.lagerNumber}};
    for (const auto& [key, target] : fields) {
        const auto text = nonEmptyText(request, key);
        if (!text) {
            *error = QStringLiteral("\"%1\" must be non-empty text")
                         .arg(QString::fromUtf8(key.data(), qsizetype(key.size())));
            return std::nullopt;
        }
        if (!isShortLine(*text)) {
            *error = QStringLiteral("\"%1\" must be one line of at most %2 characters")
                         .arg(QString::fromUtf8(key.data(), qsizetype(key.size())))
                         .arg(maxTextLength);
            return std::nullopt;
        }
        *target = *text;
    }
    // A number of 65 letters passes the 200-character test above but is refused here.
    if (!isValidLagerNumber(product.lagerNumber)) {
        *error = QStringLiteral("\"lager\" must be 1 to 64 of the letters A-Z and a-z, digits, "
                                "\"-\" and \"_\"");
        return std::nullopt;
    }
    return product;
}
