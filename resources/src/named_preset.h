#pragma once
// A patch record with the record's defaults and its own id and name: the form of every catalogue preset.

#include "vantelor/resources/patch_state.h"

namespace vantelor {

inline states::PatchState named_preset(const char* id, const char* name)
{
    states::PatchState state;
    state.id = id;
    state.name = name;
    return state;
}

}  // namespace vantelor
