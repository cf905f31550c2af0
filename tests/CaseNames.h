// Readable names for the cases of parameterised tests, so that ctest lists
// "Table/SweepBadInput.IsAGermanMessageBeforeAnyRun/03_variiere_impfungen_5_1_1"
// instead of a dump of the case's bytes.
#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

// The case's index (names stay unique) and its words, every run of
// characters a test name cannot hold turned into one '_'.
inline std::string caseName(std::size_t index, const QString& words)
{
    std::string name = (index < 10 ? "0" : "") + std::to_string(index);
    bool gap = true;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const char16_t u = words[i].unicode();
        // A sign is part of the value: "-1" is "minus1", not "1".
        if (u == '-' && i + 1 < words.size() && words[i + 1].isDigit()) {
            name += "_minus";
            gap = false;
            continue;
        }
        const bool plain =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (plain) {
            if (gap)
                name += '_';
            name += static_cast<char>(u);
        }
        gap = !plain;
    }
    return name;
}

inline std::string caseName(std::size_t index, std::string_view words)
{
    return caseName(index, QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size())));
}
