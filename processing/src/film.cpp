/*
 * Joins the Base and Post chains into one filter that runs them in that order, and passes settings
 * on to both.
 */
#include "vantelor/processing/film.h"

namespace vantelor::processor {

Film::Film(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<void>& extra,
           bool wait_until_completed, const std::string& library_path, std::int32_t host_option2)
    : Filter(command_queue, source, destination, wait_until_completed, library_path),
      base_(std::make_shared<Base>(command_queue, state, source, destination, wait_until_completed, library_path)),
      post_(std::make_shared<Post>(command_queue, state, source, source, destination, wait_until_completed,
                                   library_path, host_option2))
{
    name = "Film Filter";
    add(base_, true, true);
    add(post_, true, true);
    // Has to precede update, which is where Base hands the record to its stages.
    base_->set_extra(extra);
    update(state);
}

Film::~Film() = default;

void Film::update(const State& state)
{
    base_->update(state);
    post_->update(state);
}

void Film::set_source(const std::shared_ptr<TextureHolder>& source)
{
    Filter::set_source(source);
    // Post keeps its own reference to the unprocessed frame, so without this call it would go on
    // blending in the earlier source.
    post_->set_original(source);
}

}  // namespace vantelor::processor
