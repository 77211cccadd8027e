#pragma once
// The stages whose kernels this build does not have yet, each with the presence bytes that ask for it.
// A State that asks for one of them fails when the chain is built, naming the stage; no stage is ever
// skipped silently. When a stage's kernel lands, its entry leaves this table and the chain builds it.

#include <vantelor/states/state.h>

#include <span>
#include <stdexcept>
#include <string>

namespace vantelor::processor {

struct MissingStage {
    const char* name;
    bool (*wanted)(const State& state);
};

inline constexpr MissingStage missing_base_stages[] = {
    {"film damage", [](const State& s) { return s.film_damage.present; }},
};

inline constexpr MissingStage missing_post_stages[] = {
    {"gate weave", [](const State& s) { return s.gate_weave.present; }},
};

/// Throws std::runtime_error naming the first stage of `table` that `state` asks for.
inline void require_stages(std::span<const MissingStage> table, const State& state)
{
    for (const MissingStage& stage : table)
        if (stage.wanted(state))
            throw std::runtime_error(std::string("Film chain: the ") + stage.name +
                                     " stage is not available in this build");
}

}  // namespace vantelor::processor
