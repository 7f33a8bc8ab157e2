#include "wrapper/camera/capture_answer_reader.h"

#include "platform/errors/format_exception.h"
#include "platform/errors/type_error.h"

#include <boost/json/basic_parser_impl.hpp>

#include <cstring>
#include <optional>
#include <string>

namespace {

// The names the record readers use for a JSON value's kind in their type errors.
constexpr char kNull[] = "Null";
constexpr char kBool[] = "bool";
constexpr char kInt[] = "int";
constexpr char kDouble[] = "double";
constexpr char kString[] = "String";
constexpr char kArray[] = "List<dynamic>";
constexpr char kObject[] = "Map<String, dynamic>";

// One member of the record as last seen: like a JSON object, a repeated key keeps its last value.
struct Member {
    const char* kind = nullptr; // null while the key is absent
    bool flag = false;
    QByteArray text;
};

// Follows the parser's events and keeps only the root's kind and the two members of the record,
// at the top level; everything else is checked by the parser and dropped.
class Handler {
public:
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);

    // With `inPlace`, the path's text is written over the answer itself, from its start: the
    // text of a string is never longer than the JSON that spells it, so the writing stays
    // behind the parser, which never reads back.
    Handler(qsizetype textSize, char* inPlace) : m_textSize(textSize), m_inPlace(inPlace) {}

    const char* rootKind = nullptr;
    Member path;
    Member success;
    // The length of the path's text at the answer's start, in place.
    qsizetype inPlaceSize = 0;

    bool on_document_begin(boost::json::error_code&) { return true; }
    bool on_document_end(boost::json::error_code&) { return true; }
    bool on_array_begin(boost::json::error_code&) { return open(kArray); }
    bool on_array_end(std::size_t, boost::json::error_code&) { return close(); }
    bool on_object_begin(boost::json::error_code&) { return open(kObject); }
    bool on_object_end(std::size_t, boost::json::error_code&) { return close(); }
    bool on_key_part(boost::json::string_view part, std::size_t, boost::json::error_code&)
    {
        if (m_depth == 1)
            m_key.append(part.data(), part.size());
        return true;
    }
    bool on_key(boost::json::string_view part, std::size_t, boost::json::error_code&)
    {
        if (m_depth == 1) {
            m_key.append(part.data(), part.size());
            m_target = m_key == "path" ? &path : m_key == "success" ? &success : nullptr;
            m_key.clear();
            m_textStarted = false;
        }
        return true;
    }
    bool on_string_part(boost::json::string_view part, std::size_t, boost::json::error_code&)
    {
        appendText(part);
        return true;
    }
    bool on_string(boost::json::string_view part, std::size_t, boost::json::error_code&)
    {
        appendText(part);
        if (m_depth == 0)
            rootKind = kString;
        m_target = nullptr;
        return true;
    }
    bool on_number_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_int64(std::int64_t, boost::json::string_view, boost::json::error_code&)
    {
        return scalar(kInt);
    }
    bool on_uint64(std::uint64_t, boost::json::string_view, boost::json::error_code&)
    {
        return scalar(kInt);
    }
    bool on_double(double, boost::json::string_view, boost::json::error_code&)
    {
        return scalar(kDouble);
    }
    bool on_bool(bool value, boost::json::error_code&)
    {
        if (m_depth == 1 && m_target)
            m_target->flag = value;
        return scalar(kBool);
    }
    bool on_null(boost::json::error_code&) { return scalar(kNull); }
    bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

private:
    bool open(const char* kind)
    {
        scalar(kind);
        ++m_depth;
        return true;
    }
    bool close()
    {
        --m_depth;
        return true;
    }
    // A value starts: the root's, or a member's at the top level.
    bool scalar(const char* kind)
    {
        if (m_depth == 0) {
            rootKind = kind;
        } else if (m_depth == 1 && m_target) {
            m_target->kind = kind;
            m_target->text.clear();
            m_target = nullptr;
        }
        return true;
    }
    void appendText(boost::json::string_view part)
    {
        if (m_depth != 1 || !m_target)
            return;
        const bool inPlace = m_inPlace && m_target == &path;
        if (!m_textStarted) {
            m_textStarted = true;
            m_target->kind = kString;
            m_target->text = QByteArray();
            if (inPlace)
                inPlaceSize = 0;
            else
                m_target->text.reserve(m_textSize); // one allocation: the photo is nearly all
        }
        if (inPlace) {
            if (!part.empty())
                std::memmove(m_inPlace + inPlaceSize, part.data(), part.size());
            inPlaceSize += qsizetype(part.size());
        } else {
            m_target->text.append(part.data(), qsizetype(part.size()));
        }
    }

    qsizetype m_textSize;
    char* m_inPlace;
    int m_depth = 0;
    std::string m_key;
    Member* m_target = nullptr;
    bool m_textStarted = false;
};

[[noreturn]] void mismatch(const char* kind, const char* expected, const char* key)
{
    throw TypeError(kind, expected, std::string("member '") + key + "'");
}

bool isAbsent(const Member& member)
{
    return !member.kind || member.kind == kNull;
}

} // namespace

GetCameraImgResWrapper CaptureAnswerReader::read(QByteArray json)
{
    // Shared, the answer must stay as it is for its other holders.
    char* inPlace = json.isDetached() ? json.data() : nullptr;
    boost::json::basic_parser<Handler> parser(boost::json::parse_options(), json.size(), inPlace);
    boost::json::error_code error;
    const std::size_t used = parser.write_some(false, json.constData(), json.size(), error);
    if (!error && used < std::size_t(json.size()))
        error = boost::json::error::extra_data;
    if (error)
        throw FormatException(error.message());

    Handler& found = parser.handler();
    if (found.rootKind != kObject)
        throw TypeError(found.rootKind ? found.rootKind : kNull, kObject, "capture answer");
    GetCameraImgResWrapper record;
    // In the order the record's reader checks them, so the same member is named on a mismatch.
    if (!isAbsent(found.path)) {
        if (found.path.kind != kString)
            mismatch(found.path.kind, "String?", "path");
        if (inPlace) {
            json.resize(found.inPlaceSize); // keeps the allocation: no copy, no fresh memory
            record.path = std::move(json);
        } else {
            record.path = std::move(found.path.text);
        }
    }
    if (!isAbsent(found.success)) {
        if (found.success.kind != kBool)
            mismatch(found.success.kind, "bool?", "success");
        record.success = found.success.flag;
    }
    return record;
}
