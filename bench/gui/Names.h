#pragma once

// The names the benchmark gives its enumerations on its command line, both ways.

#include <QString>

#include <optional>
#include <utility>

template <typename Enum, std::size_t N>
QString nameIn(const std::pair<Enum, const char *> (&names)[N], Enum value) {
    for (const auto &[candidate, name] : names)
        if (candidate == value)
            return QLatin1String(name);
    return {};
}

template <typename Enum, std::size_t N>
std::optional<Enum> valueIn(const std::pair<Enum, const char *> (&names)[N], QStringView name) {
    for (const auto &[value, candidate] : names)
        if (name == QLatin1String(candidate))
            return value;
    return std::nullopt;
}
