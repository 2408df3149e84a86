// The property settings of an installation's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/msi/CommandLine.h"

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

Settings Parse(const std::string& text, UINT& result) {
    std::vector<zk::msi::PropertySetting> settings = {{"LEFT", "OVER"}};
    result = zk::msi::ParseCommandLine(text, settings);
    Settings out;
    for (const auto& setting : settings)
        out.emplace_back(setting.name, setting.value);
    return out;
}

TEST(InstallCommandLine, ReadsSettingsAsWindowsInstallerDoes) {
    struct Case {
        const char* text;
        Settings expected;
    };
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"COMPANY_CODE=abc", {{"COMPANY_CODE", "abc"}}},
        {"  A=1\tB=2  ", {{"A", "1"}, {"B", "2"}}},
        {"COMPANY_CODE=\"a b\"", {{"COMPANY_CODE", "a b"}}},
        {"COMPANY_CODE=\"\"", {{"COMPANY_CODE", ""}}},
        {"COMPANY_CODE=\"x=y B=2\"", {{"COMPANY_CODE", "x=y B=2"}}},
        {"COMPANY_CODE=\"say \"\"hi\"\"\"", {{"COMPANY_CODE", "say \"hi\""}}},
        {"COMPANY_CODE=\"\"\"\"", {{"COMPANY_CODE", "\""}}},
        {"COMPANY_CODE=\"a\"\" B=\"\"2\"", {{"COMPANY_CODE", "a\" B=\"2"}}},
        {"A=x=y", {{"A", "x=y"}}},
        {"A=1 A=2", {{"A", "2"}}},
        {"_Private.Name2=v", {{"_Private.Name2", "v"}}},
        {"INSTALLDIR=\"C:\\Program Files\\X\" REBOOT=ReallySuppress",
         {{"INSTALLDIR", "C:\\Program Files\\X"}, {"REBOOT", "ReallySuppress"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        UINT result = 0;
        Settings settings = Parse(c.text, result);
        EXPECT_EQ(result, static_cast<UINT>(ERROR_SUCCESS));
        EXPECT_EQ(settings, c.expected);
    }
}

TEST(InstallCommandLine, RefusesMalformedSettingsAndKeepsNone) {
    const char* cases[] = {
        "COMPANY_CODE",     // no "="
        "=abc",             // no name
        "1A=x",             // a name starts with a letter or underscore
        "A B=1",            // a word without "="
        "A=\"unterminated", // the quote never closes
        "A=\"x\"y",         // text straight after the closing quote
        "A=x\"y",           // a quote inside an unquoted value
        "A=1 B",            // a trailing word without "="
        "A-B=1",            // "-" is no name character
        "A =1",             // blanks around "=" split the setting
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        UINT result = 0;
        Settings settings = Parse(text, result);
        EXPECT_EQ(result, static_cast<UINT>(ERROR_INVALID_COMMAND_LINE));
        EXPECT_TRUE(settings.empty());
    }
}

} // namespace
