#include "whois/rdap_json.h"

#include <nlohmann/json.hpp>

#include "text/ascii.h"

namespace tessaly {

bool isHttpsUrl(std::string_view url) {
    for (char c : url) {
        if (c <= 0x20 || c >= 0x7F) {
            return false;
        }
    }
    return url.size() > 8 && sameIgnoringAsciiCase(url.substr(0, 8), "https://");
}

namespace rdap {
namespace {

// Reads JSON without keeping any of it, to learn whether a value lies deeper than
// rdapNestingLimit: inside more than that many arrays and objects.
class NestingCheck {
public:
    bool tooDeep() const { return tooDeep_; }

    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(Json::number_integer_t) { return value(); }
    bool number_unsigned(Json::number_unsigned_t) { return value(); }
    bool number_float(Json::number_float_t, const Json::string_t&) { return value(); }
    bool string(Json::string_t&) { return value(); }
    bool binary(Json::binary_t&) { return value(); }
    bool key(Json::string_t&) { return value(); }
    bool start_object(std::size_t) { return enter(); }
    bool end_object() { return leave(); }
    bool start_array(std::size_t) { return enter(); }
    bool end_array() { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

private:
    bool value() {
        tooDeep_ = tooDeep_ || depth_ > rdapNestingLimit;
        return true;
    }
    bool enter() {
        value();
        ++depth_;
        return true;
    }
    bool leave() {
        --depth_;
        return true;
    }
    int depth_ = 0;
    bool tooDeep_ = false;
};

}  // namespace

// The nesting is checked in a first reading that keeps nothing, so a deep value never grows
// a tree; not with nlohmann's callback parser, which looks through the whole enclosing array
// after each object in it and makes an array of many objects cost the square of its length.
std::optional<Json> parseJson(std::string_view text, std::string& why) {
    NestingCheck nesting;
    if (!Json::sax_parse(text.begin(), text.end(), &nesting)) {
        why = "malformed JSON";
        return std::nullopt;
    }
    if (nesting.tooDeep()) {
        why = "JSON nested deeper than " + std::to_string(rdapNestingLimit) + " levels";
        return std::nullopt;
    }
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
        why = "malformed JSON";
        return std::nullopt;
    }
    return parsed;
}

const Json* memberAt(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<std::string> stringAt(const Json& object, const char* key) {
    const Json* value = memberAt(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw WrongType{key};
    }
    return value->get<std::string>();
}

const Json& arrayAt(const Json& object, const char* key) {
    // Never destroyed: a worker may still read an answer while the program ends.
    static const Json* none = new Json(Json::array());
    const Json* value = memberAt(object, key);
    if (value == nullptr) {
        return *none;
    }
    if (!value->is_array()) {
        throw WrongType{key};
    }
    return *value;
}

const Json& objectIn(const Json& value, const char* what) {
    if (!value.is_object()) {
        throw WrongType{what};
    }
    return value;
}

const std::string& stringIn(const Json& value, const char* what) {
    if (!value.is_string()) {
        throw WrongType{what};
    }
    return value.get_ref<const std::string&>();
}

}  // namespace rdap
}  // namespace tessaly
