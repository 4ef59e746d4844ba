// Reading a line of JSON that revstore printed, for the tests that
// compare its fields.
#pragma once

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>

namespace cli_test {

inline rapidjson::Document parse(const std::string &line)
{
    rapidjson::Document d;
    d.Parse(line.c_str(), line.size());
    EXPECT_FALSE(d.HasParseError()) << line;
    EXPECT_TRUE(d.IsObject()) << line;
    return d;
}

// A member's value as text: "null" for null, "<missing>" when absent.
inline std::string field(const rapidjson::Value &v, const char *key)
{
    auto m = v.FindMember(key);
    if (m == v.MemberEnd())
        return "<missing>";
    if (m->value.IsNull())
        return "null";
    if (m->value.IsBool())
        return m->value.GetBool() ? "true" : "false";
    if (m->value.IsUint64())
        return std::to_string(m->value.GetUint64());
    if (m->value.IsString())
        return m->value.GetString();
    return "<other>";
}

} // namespace cli_test
