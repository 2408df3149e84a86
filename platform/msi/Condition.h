// Windows Installer's conditional statements (sequence tables, LaunchCondition, Component and
// Condition tables): values, comparisons, substring operators and NOT AND OR XOR EQV IMP.
#pragma once

#include <string>
#include <string_view>

namespace zk::msi {

// What a condition can name. Unset properties read as empty text.
class ConditionContext {
public:
    virtual ~ConditionContext() = default;
    virtual std::string Property(std::string_view name) const = 0;
    virtual std::string Environment(std::string_view name) const = 0;
    // INSTALLSTATE numbers: $component (action), ?component (installed), &feature (action),
    // !feature (installed).
    virtual int ComponentAction(std::string_view component) const = 0;
    virtual int ComponentState(std::string_view component) const = 0;
    virtual int FeatureAction(std::string_view feature) const = 0;
    virtual int FeatureState(std::string_view feature) const = 0;
};

enum class ConditionResult { False, True, Error };

// An empty condition (or one of blanks only) is true. A syntax error gives Error.
ConditionResult EvaluateCondition(std::string_view condition, const ConditionContext& context);

} // namespace zk::msi
