#pragma once
// The gate mask of the overscan stage, published to the stages that need it: the overscan kernel stores
// the mask it made and calls the listeners that the chain builder registered, each of which hands the
// mask to one stage. Registration and notification happen on the thread that owns the chain.

#include <vantelor/gpu/texture_holder.h>

#include <functional>
#include <memory>
#include <vector>

namespace vantelor {

namespace impl {
struct OverscanMaskImpl;
}

class OverscanMask {
public:
    using Listener = std::function<void()>;

    OverscanMask();
    /// Replaces the stored mask; notifies nobody.
    virtual void set_mask(const std::shared_ptr<TextureHolder>& mask);
    /// The stored mask; empty before the first set_mask.
    virtual const std::shared_ptr<TextureHolder>& get_mask() const;
    /// Appends a listener; listeners are never removed.
    virtual void add_listener(const Listener& listener);
    /// The listeners in registration order.
    virtual std::vector<Listener>& get_listeners();
    virtual ~OverscanMask();

private:
    std::shared_ptr<impl::OverscanMaskImpl> impl_;
};

}  // namespace vantelor
