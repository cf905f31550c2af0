// The named choice of rules a run follows. The standard rules are the
// model's own and the default; the epidemiological ones make the
// reproduction rate and the incidence column mean what an epidemiologist
// reads in them:
// - the extra attempt: under the standard rule an infectious person makes
//   one attempt more than the rate's whole part when the rate's fraction f
//   and the week's uniform u in [0, 1) give f × 2u > 1, which happens with
//   probability 1 − 1/(2f) and never for f ≤ 0.5 (a rate of 3.5 makes three
//   attempts on average); under the epidemiological rule it happens when
//   u < f, so a person makes R attempts on average. Both use the same draw
//   at the same place, so the order of the draws is that of the standard
//   rule.
// - the incidence column ("7 Tages Inzidenz"): under the standard rule the
//   week's new infections per 100,000 persons times seven, under the
//   epidemiological rule the week's new infections per 100,000 persons.
// No Qt in here: the population code uses it.
#pragma once

#include <cstdint>

namespace vadaru {

enum class Regeln {
    Standard,        // the model's rules (the default)
    Epidemiologisch, // R attempts on average, the incidence per week
};

// Whether an infectious person makes the extra attempt, from the rate's
// fraction (rate minus its truncation) and the week's draw u in [0, 1).
inline bool extraAttempt(Regeln rules, double fraction, double u)
{
    if (rules == Regeln::Epidemiologisch)
        return u < fraction;
    return fraction * (u * 2) > 1;
}

// The incidence column's value for a week's new infections among `persons`.
inline double incidenceOf(std::int32_t newInfections, std::int32_t persons, Regeln rules)
{
    const double perWeek = rules == Regeln::Epidemiologisch ? 100000.0 : 700000.0;
    return newInfections * perWeek / persons;
}

} // namespace vadaru
