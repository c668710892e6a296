// Reading RDAP's JSON (RFC 9083), for the bootstrap registries and the answers alike: parsing
// bounded in nesting and linear in the body, accessors that stop the reading at a member of a
// type RDAP does not give it, and the check of the HTTPS URLs an RDAP body names.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// The most of an RDAP body (the bootstrap registry or an answer) that is taken, in bytes. The
// registry is some 60 KB and an answer a few; a larger body fails its request.
inline constexpr std::size_t rdapBodyLimit = std::size_t{1} << 20;

// JSON nested deeper than this is no RDAP (an answer nests some eight levels).
inline constexpr int rdapNestingLimit = 32;

// An HTTPS URL of printable ASCII only, which goes on the wire as it stands.
bool isHttpsUrl(std::string_view url);

namespace rdap {

using Json = nlohmann::json;

// Thrown by the accessors: a member that a body holds with a type RDAP does not give it.
struct WrongType {
    std::string member;
};

// Parses text as JSON, with no value nested deeper than rdapNestingLimit: nullopt (and why)
// for anything else. Strings must be UTF-8.
std::optional<Json> parseJson(std::string_view text, std::string& why);

// The member key of object; nullptr when it is absent or null.
const Json* memberAt(const Json& object, const char* key);
// The string member key; nullopt when it is absent or null.
std::optional<std::string> stringAt(const Json& object, const char* key);
// The array member key (an empty one when it is absent or null).
const Json& arrayAt(const Json& object, const char* key);
// value itself, which must be an object (what names it for WrongType).
const Json& objectIn(const Json& value, const char* what);
// value's string, which must be one.
const std::string& stringIn(const Json& value, const char* what);

}  // namespace rdap
}  // namespace tessaly
