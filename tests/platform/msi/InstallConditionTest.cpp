// Conditional statements as sequence tables and launch conditions use them.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/msi/Condition.h"

namespace {

using zk::msi::ConditionResult;

class Context : public zk::msi::ConditionContext {
public:
    std::string Property(std::string_view name) const override {
        auto it = properties.find(std::string(name));
        return it == properties.end() ? "" : it->second;
    }
    std::string Environment(std::string_view name) const override {
        return name == "PATHEXT" ? ".EXE" : "";
    }
    int ComponentAction(std::string_view name) const override { return name == "Main" ? 3 : -1; }
    int ComponentState(std::string_view) const override { return 2; }
    int FeatureAction(std::string_view name) const override { return name == "Sensor" ? 3 : -1; }
    int FeatureState(std::string_view) const override { return 2; }

    std::map<std::string, std::string> properties = {
        {"VersionNT", "603"}, {"NAME", "Ostrel Sensor"}, {"ZERO", "0"},
        {"TEXT", "abc"},      {"UPPER", "ABC"},          {"FLAGS", "196610"},
    };
};

TEST(InstallCondition, EvaluatesAsWindowsInstallerDoes) {
    struct Case {
        const char* condition;
        ConditionResult expected;
    };
    const ConditionResult T = ConditionResult::True;
    const ConditionResult F = ConditionResult::False;
    const Case cases[] = {
        {"", T},
        {"   ", T},
        {"VersionNT", T},
        {"Installed", F},
        {"NOT Installed", T},
        {"not installed", T}, // operators ignore case; names do not
        {"ZERO", T},          // a property is true when it has a value
        {"0", F},
        {"1", T},
        {"VersionNT >= 603", T},
        {"VersionNT > 603", F},
        {"VersionNT = \"603\"", T},
        {"VersionNT < 1000", T},
        {"TEXT = 1", F},  // text against an integer
        {"TEXT <> 1", T}, // except for "<>"
        {"TEXT = \"abc\"", T},
        {"TEXT = \"ABC\"", F},
        {"TEXT ~= \"ABC\"", T},
        {"TEXT < \"abd\"", T},
        {"NAME >< \"Sensor\"", T},
        {"NAME << \"Ostrel\"", T},
        {"NAME >> \"Ostrel\"", F},
        {"NAME >> \"Sensor\"", T},
        {"UPPER ~<< \"a\"", T},
        {"FLAGS >< 2", T}, // bitwise: any bit in common
        {"FLAGS << 3", T}, // the high 16 bits
        {"FLAGS >> 2", T}, // the low 16 bits
        {"Missing = \"\"", T},
        {"VersionNT AND NOT Installed", T},
        {"Installed OR ZERO", T},
        {"NOT (Installed OR VersionNT)", F},
        {"VersionNT XOR ZERO", F},
        {"Installed EQV Missing", T},
        {"VersionNT IMP Installed", F},
        {"Installed IMP Missing", T},
        {"Installed OR VersionNT AND ZERO", T}, // AND binds tighter than OR
        {"NOT Installed AND Installed", F},     // NOT binds tighter than AND
        {"%PATHEXT = \".EXE\"", T},
        {"%UNSET", F},
        {"$Main = 3", T},
        {"$Other = 3", F},
        {"&Sensor = 3 AND ?Main = 2 AND !Sensor = 2", T},
        {"-1 < 0", T},
    };
    Context context;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        EXPECT_EQ(zk::msi::EvaluateCondition(c.condition, context), c.expected);
    }
}

TEST(InstallCondition, MalformedConditionsAreErrorsNotFalse) {
    const char* cases[] = {
        "(VersionNT", "VersionNT)", "VersionNT =", "= 1", "\"open",  "A AND", "NOT",
        "A B",        "A == 1",     "A # 1",       "$",   "1.5 = 1", "A = -", "99999999999 = 1",
    };
    Context context;
    for (const char* condition : cases) {
        SCOPED_TRACE(condition);
        EXPECT_EQ(zk::msi::EvaluateCondition(condition, context), ConditionResult::Error);
    }
}

} // namespace
