#pragma once
// The mask-preview switch of the halation, bloom and vignette tools.

#include <cereal/cereal.hpp>

namespace vantelor::states {

struct MaskView {
    bool mode = false;
    float level = 1.0f;

    template <class Archive>
    void serialize(Archive& ar)
    {
        ar(cereal::make_nvp("mode", mode), cereal::make_nvp("level", level));
    }
};

}  // namespace vantelor::states
