/*
 * Keeps a mask texture and a list of listeners behind one shared implementation object; storing a
 * mask calls no listener.
 */
#include "vantelor/processing/overscan_mask.h"

namespace vantelor {

namespace impl {

struct OverscanMaskImpl {
    std::shared_ptr<TextureHolder> mask;
    std::vector<OverscanMask::Listener> listeners;
};

}  // namespace impl

OverscanMask::OverscanMask() : impl_(std::make_shared<impl::OverscanMaskImpl>()) {}

OverscanMask::~OverscanMask() = default;

void OverscanMask::set_mask(const std::shared_ptr<TextureHolder>& mask)
{
    impl_->mask = mask;
}

const std::shared_ptr<TextureHolder>& OverscanMask::get_mask() const
{
    return impl_->mask;
}

void OverscanMask::add_listener(const Listener& listener)
{
    impl_->listeners.push_back(listener);
}

// Hands out the live list, so add_listener may invalidate iterators a caller still holds into it.
std::vector<OverscanMask::Listener>& OverscanMask::get_listeners()
{
    return impl_->listeners;
}

}  // namespace vantelor
