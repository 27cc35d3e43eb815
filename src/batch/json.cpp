/*
 * Formats floating-point numbers as text and reads typed values out of a parsed JSON document. The
 * readers accept a null pointer, so the result of member() can be passed straight on, and an
 * absent member ends as no value.
 */
#include "json.h"

#include "arguments.h"

namespace qv::batch {

std::string shortest(float v)
{
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

std::string shortest(double v)
{
    // 32 characters are enough: the longest shortest form of a double, such as
    // -2.2250738585072014e-308, takes 24.
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

namespace jsonread {

const rapidjson::Value *member(const rapidjson::Value &v, const char *name)
{
    if (!v.IsObject())
        return nullptr;
    const auto it = v.FindMember(name);
    return it == v.MemberEnd() ? nullptr : &it->value;
}

std::optional<std::string> text(const rapidjson::Value *v)
{
    if (!v || !v->IsString())
        return std::nullopt;
    // The explicit length keeps a string with a NUL inside whole.
    return std::string(v->GetString(), v->GetStringLength());
}

std::optional<QString> string(const rapidjson::Value *v)
{
    const auto t = text(v);
    if (!t)
        return std::nullopt;
    return QString::fromStdString(*t);
}

std::optional<std::uint64_t> count(const rapidjson::Value *v)
{
    const auto t = string(v);
    return t ? plainNumber(*t) : std::nullopt;
}

} // namespace jsonread

} // namespace qv::batch
