// The C suites the host hands to plug-ins. Each function checks its handles and forwards to the host's
// objects; no C++ exception leaves a suite function.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ofxImageEffect.h"
#include "registry.h"
#include "vantelor/ofxhost/effect.h"
#include "vantelor/ofxhost/host.h"
#include "vantelor/ofxhost/overlay.h"
#include "vantelor/platform/cores.h"

namespace vantelor::ofxhost {

namespace {

// Runs the callable once and returns its status unchanged; a throw becomes a status code instead.
// Because this function is noexcept, an exception that got past the handlers would end the
// process, so the catch-all must stay last.
template <class Function>
OfxStatus guarded(Function&& function) noexcept
{
    try {
        return function();
    } catch (const std::bad_alloc&) {
        return kOfxStatErrMemory;
    } catch (const std::length_error&) {
        // A container asked for more elements than it can hold throws length_error, not bad_alloc;
        // for the plug-in both mean the memory could not be had.
        return kOfxStatErrMemory;
    } catch (...) {
        return kOfxStatFailed;
    }
}

// ---------------------------------------------------------------------------------------------------
// Property suite

// Each function finds its property set among the live ones first: a stale or foreign handle is refused.
template <class T>
OfxStatus prop_set(OfxPropertySetHandle handle, const char* name, int index, T value)
{
    PropertySet* props = PropertySet::from(handle);
    if (!props)
        return kOfxStatErrBadHandle;
    return guarded([&] { return props->set<T>(name, index, value); });
}
// The handle and array are checked before the guarded call. A null array passes when count is zero
// or less, since there is then nothing to read from it, and what such a count means is left to
// set_n.
template <class T>
OfxStatus prop_set_n(OfxPropertySetHandle handle, const char* name, int count, const T* values)
{
    PropertySet* props = PropertySet::from(handle);
    if (!props || (!values && count > 0))
        return kOfxStatErrBadHandle;
    return guarded([&] { return props->set_n<T>(name, count, values); });
}
// T is the element type, so the string version takes a char** and the caller receives a pointer,
// not characters in a buffer of its own.
template <class T>
OfxStatus prop_get(OfxPropertySetHandle handle, const char* name, int index, T* value)
{
    PropertySet* props = PropertySet::from(handle);
    if (!props || !value)
        return kOfxStatErrBadHandle;
    return guarded([&] { return props->get<T>(name, index, value); });
}
// Mirror of prop_set_n: a null destination is refused just when count is positive; any other count
// goes on to get_n.
template <class T>
OfxStatus prop_get_n(OfxPropertySetHandle handle, const char* name, int count, T* values)
{
    PropertySet* props = PropertySet::from(handle);
    if (!props || (!values && count > 0))
        return kOfxStatErrBadHandle;
    return guarded([&] { return props->get_n<T>(name, count, values); });
}
OfxStatus prop_reset(OfxPropertySetHandle handle, const char* name)
{
    PropertySet* props = PropertySet::from(handle);
    if (!props)
        return kOfxStatErrBadHandle;
    return guarded([&] { return props->reset(name); });
}
OfxStatus prop_dimension(OfxPropertySetHandle handle, const char* name, int* count)
{
    PropertySet* props = PropertySet::from(handle);
    if (!props || !count)
        return kOfxStatErrBadHandle;
    return guarded([&] { return props->dimension(name, count); });
}

// The entries are matched by position with the fields of the OFX header's struct. The single and
// the N getter of one type share a signature, so swapping prop_get<int> and prop_get_n<int> would
// compile without a warning and answer the wrong call.
const OfxPropertySuiteV1 kPropertySuite = {
    prop_set<void*>,   prop_set<const char*>,   prop_set<double>,   prop_set<int>,
    prop_set_n<void*>, prop_set_n<const char*>, prop_set_n<double>, prop_set_n<int>,
    prop_get<void*>,   prop_get<char*>,         prop_get<double>,   prop_get<int>,
    prop_get_n<void*>, prop_get_n<char*>,       prop_get_n<double>, prop_get_n<int>,
    prop_reset,        prop_dimension,
};

// ---------------------------------------------------------------------------------------------------
// Image-effect suite

OfxStatus effect_get_props(OfxImageEffectHandle handle, OfxPropertySetHandle* props)
{
    Effect* effect = Effect::from(handle);
    if (!effect || !props)
        return kOfxStatErrBadHandle;
    *props = effect->props().handle();
    return kOfxStatOK;
}

OfxStatus effect_get_param_set(OfxImageEffectHandle handle, OfxParamSetHandle* params)
{
    Effect* effect = Effect::from(handle);
    if (!effect || !params)
        return kOfxStatErrBadHandle;
    *params = effect->param_set_handle();
    return kOfxStatOK;
}

// Clips can be defined on a descriptor but not on an instance, which is answered as unsupported.
// The props pointer is optional: a plug-in that doesn't want the new clip's properties passes
// null.
OfxStatus clip_define(OfxImageEffectHandle handle, const char* name, OfxPropertySetHandle* props)
{
    Effect* effect = Effect::from(handle);
    if (!effect || !name)
        return kOfxStatErrBadHandle;
    if (effect->is_instance())
        return kOfxStatErrUnsupported;
    return guarded([&] {
        Clip& clip = effect->define_clip(name);
        if (props)
            *props = clip.props().handle();
        return kOfxStatOK;
    });
}

// Looks up a clip by name on a descriptor or an instance alike. An unknown name gives
// kOfxStatErrUnknown, distinct from a bad handle, and leaves both outputs as they were.
OfxStatus clip_get_handle(OfxImageEffectHandle handle, const char* name, OfxImageClipHandle* clip,
                          OfxPropertySetHandle* props)
{
    Effect* effect = Effect::from(handle);
    if (!effect || !name || !clip)
        return kOfxStatErrBadHandle;
    Clip* found = effect->clip(name);
    if (!found)
        return kOfxStatErrUnknown;
    *clip = found->handle();
    if (props)
        *props = found->props().handle();
    return kOfxStatOK;
}

OfxStatus clip_get_props(OfxImageClipHandle handle, OfxPropertySetHandle* props)
{
    Clip* clip = Clip::from(handle);
    if (!clip || !props)
        return kOfxStatErrBadHandle;
    *props = clip->props().handle();
    return kOfxStatOK;
}

// The region argument is unnamed and unused, so the region a plug-in asks for has no influence on
// the image it gets. The image handle is later passed to clip_release_image.
OfxStatus clip_get_image(OfxImageClipHandle handle, OfxTime time, const OfxRectD*, OfxPropertySetHandle* image)
{
    Clip* clip = Clip::from(handle);
    if (!clip || !image)
        return kOfxStatErrBadHandle;
    return guarded([&] {
        ImageRecord* record = nullptr;
        const OfxStatus status = clip->get_image(time, &record);
        // The record pointer is read only on kOfxStatOK; on another status it may still be null,
        // and the caller's handle stays untouched.
        if (status == kOfxStatOK)
            *image = record->handle();
        return status;
    });
}

// The plug-in passes just the image, so the record itself leads back to the clip that must take it
// back.
OfxStatus clip_release_image(OfxPropertySetHandle image)
{
    ImageRecord* record = ImageRecord::from(image);
    if (!record)
        return kOfxStatErrBadHandle;
    record->clip().release_image(record);
    return kOfxStatOK;
}

// The time is ignored: region_of_definition() takes none, so the answer does not depend on the
// time asked for.
OfxStatus clip_get_rod(OfxImageClipHandle handle, OfxTime, OfxRectD* bounds)
{
    Clip* clip = Clip::from(handle);
    if (!clip || !bounds)
        return kOfxStatErrBadHandle;
    *bounds = clip->region_of_definition();
    return kOfxStatOK;
}

// Answers 0, meaning carry on, without looking at the handle, so a plug-in that polls this during
// a render is not told to stop.
int effect_abort(OfxImageEffectHandle)
{
    return 0;
}

// Image memory: a block with a lock count. A block freed while locked lives on, refusing new locks, until
// its last unlock; one mutex guards every block, so a free on one thread and a lock on another never meet
// half done.
struct ImageMemory {
    // Sized once in image_memory_alloc and not resized after that, which keeps the pointers given
    // out by image_memory_lock valid while the block lives.
    std::vector<std::byte> bytes;
    int locks = 0;
    // Set only while locks is above zero; a free with no lock held deletes the block at once. A
    // registered block marked freed is therefore one waiting for its last unlock.
    bool freed = false;
};

// A function-local static is built on first use, and C++ makes that construction thread-safe, so
// no start-up order has to be kept.
std::mutex& image_memory_mutex()
{
    static std::mutex mutex;
    return mutex;
}

OfxStatus image_memory_alloc(OfxImageEffectHandle, size_t size, OfxImageMemoryHandle* memory)
{
    if (!memory)
        return kOfxStatErrBadHandle;
    return guarded([&] {
        auto block = std::make_unique<ImageMemory>();
        // resize() zero-fills the bytes. A size too large to hold throws here, before the block is
        // registered, and the unique_ptr frees it.
        block->bytes.resize(size);
        // Registration comes before release(): if add() throws, the unique_ptr still owns the
        // block and deletes it. After release() the block belongs to its handle, until destroy()
        // ends it.
        Registry<ImageMemory>::add(block.get());
        *memory = reinterpret_cast<OfxImageMemoryHandle>(block.release());
        return kOfxStatOK;
    });
}

// The caller must already hold image_memory_mutex(). It is not recursive, so locking it again in
// here would deadlock or worse. The block leaves the registry before it is deleted, so that its
// address can't be found once the memory is gone.
void destroy(ImageMemory* block)
{
    Registry<ImageMemory>::remove(block);
    delete block;
}

// Example: after two locks, a free only sets freed. The first unlock brings locks from 2 to 1 and
// keeps the block, the second brings it to 0 and destroys it. A second free in between is refused
// as a bad handle, because freed is already set.
OfxStatus image_memory_free(OfxImageMemoryHandle memory)
{
    std::lock_guard lock(image_memory_mutex());
    ImageMemory* block = Registry<ImageMemory>::find(memory);
    if (!block || block->freed)
        return kOfxStatErrBadHandle;
    if (block->locks > 0)
        block->freed = true;
    else
        destroy(block);
    return kOfxStatOK;
}

// The find and the increment happen under one hold of the mutex; otherwise a free could delete the
// block between them. For a block of size zero the pointer may be null although the status is OK.
OfxStatus image_memory_lock(OfxImageMemoryHandle memory, void** pointer)
{
    std::lock_guard lock(image_memory_mutex());
    ImageMemory* block = Registry<ImageMemory>::find(memory);
    if (!block || block->freed || !pointer)
        return kOfxStatErrBadHandle;
    ++block->locks;
    *pointer = block->bytes.data();
    return kOfxStatOK;
}

OfxStatus image_memory_unlock(OfxImageMemoryHandle memory)
{
    std::lock_guard lock(image_memory_mutex());
    ImageMemory* block = Registry<ImageMemory>::find(memory);
    // Refusing an unlock without a matching lock keeps the count from going negative, which would
    // upset the tests for zero and for a held lock.
    if (!block || block->locks == 0)
        return kOfxStatErrBadHandle;
    // The decrement must come first in this condition: it has to happen for each unlock, whether
    // or not the block was freed.
    if (--block->locks == 0 && block->freed)
        destroy(block);
    return kOfxStatOK;
}

// Order follows the header's struct. image_memory_free and image_memory_unlock have the same type,
// so the compiler would not notice them being swapped.
const OfxImageEffectSuiteV1 kImageEffectSuite = {
    effect_get_props,  effect_get_param_set, clip_define,         clip_get_handle, clip_get_props,
    clip_get_image,    clip_release_image,   clip_get_rod,        effect_abort,    image_memory_alloc,
    image_memory_free, image_memory_lock,    image_memory_unlock,
};

// ---------------------------------------------------------------------------------------------------
// Parameter suite

OfxStatus param_define(OfxParamSetHandle set, const char* type, const char* name, OfxPropertySetHandle* props)
{
    Effect* effect = Effect::from_param_set(set);
    if (!effect || !type || !name)
        return kOfxStatErrBadHandle;
    if (effect->is_instance())
        return kOfxStatErrUnsupported;
    return guarded([&] {
        Param* param = nullptr;
        const OfxStatus status = effect->define_param(type, name, &param);
        if (status == kOfxStatOK && props)
            *props = param->props().handle();
        return status;
    });
}

OfxStatus param_get_handle(OfxParamSetHandle set, const char* name, OfxParamHandle* param, OfxPropertySetHandle* props)
{
    Effect* effect = Effect::from_param_set(set);
    if (!effect || !name || !param)
        return kOfxStatErrBadHandle;
    Param* found = effect->param(name);
    if (!found)
        return kOfxStatErrUnknown;
    *param = found->handle();
    if (props)
        *props = found->props().handle();
    // Reached only after a successful lookup, so names that were not found are not recorded on the
    // effect.
    effect->record_handle(name);
    return kOfxStatOK;
}

OfxStatus param_set_get_props(OfxParamSetHandle set, OfxPropertySetHandle* props)
{
    Effect* effect = Effect::from_param_set(set);
    if (!effect || !props)
        return kOfxStatErrBadHandle;
    *props = effect->param_set_props().handle();
    return kOfxStatOK;
}

OfxStatus param_get_props(OfxParamHandle handle, OfxPropertySetHandle* props)
{
    Param* param = Param::from(handle);
    if (!param || !props)
        return kOfxStatErrBadHandle;
    *props = param->props().handle();
    return kOfxStatOK;
}

// The variable arguments are the caller's output pointers; get_va takes them from the list, since
// their number and types depend on the parameter. This call reads at the owner's current time,
// while param_get_value_at_time takes the time from the plug-in.
OfxStatus param_get_value(OfxParamHandle handle, ...)
{
    Param* param = Param::from(handle);
    if (!param)
        return kOfxStatErrBadHandle;
    va_list args;
    va_start(args, handle);
    const OfxStatus status = guarded([&] { return param->get_va(param->owner().time(), args); });
    // Since guarded() turns an exception into a status, control gets here even when get_va throws,
    // and each va_start keeps its va_end. The other variable-argument functions rely on the same
    // order.
    va_end(args);
    return status;
}

OfxStatus param_get_value_at_time(OfxParamHandle handle, OfxTime time, ...)
{
    Param* param = Param::from(handle);
    if (!param)
        return kOfxStatErrBadHandle;
    va_list args;
    va_start(args, time);
    const OfxStatus status = guarded([&] { return param->get_va(time, args); });
    va_end(args);
    return status;
}

// Same argument handling as param_get_value_at_time, but the outputs receive the derivative at the
// given time.
OfxStatus param_get_derivative(OfxParamHandle handle, OfxTime time, ...)
{
    Param* param = Param::from(handle);
    if (!param)
        return kOfxStatErrBadHandle;
    va_list args;
    va_start(args, time);
    const OfxStatus status = guarded([&] { return param->derivative_va(time, args); });
    va_end(args);
    return status;
}

// Both times are named parameters, so va_start must name time2, the last one before the ellipsis;
// the outputs follow it.
OfxStatus param_get_integral(OfxParamHandle handle, OfxTime time1, OfxTime time2, ...)
{
    Param* param = Param::from(handle);
    if (!param)
        return kOfxStatErrBadHandle;
    va_list args;
    va_start(args, time2);
    const OfxStatus status = guarded([&] { return param->integral_va(time1, time2, args); });
    va_end(args);
    return status;
}

// A value set by the plug-in; an instance then hears of it as a plug-in edit.
OfxStatus set_and_notify(Param* param, double time, bool keyed, va_list args)
{
    return guarded([&] {
        // Whether the value really changed is reported apart from the status. An instance is told
        // of each successful set, even one that changed nothing, and gets this flag to tell the
        // two apart.
        bool changed = false;
        const OfxStatus status = param->set_va(time, keyed, args, &changed);
        // The instance check must come before the cast: static_cast does no check of its own, and
        // the owner may be a descriptor. A failed set is not announced.
        if (status == kOfxStatOK && param->owner().is_instance())
            static_cast<Instance&>(param->owner()).plugin_changed(*param, changed);
        return status;
    });
}

OfxStatus param_set_value(OfxParamHandle handle, ...)
{
    Param* param = Param::from(handle);
    if (!param)
        return kOfxStatErrBadHandle;
    va_list args;
    va_start(args, handle);
    // Keyed is false here and true in param_set_value_at_time; that flag and the source of the
    // time are all that separate the two setters.
    const OfxStatus status = set_and_notify(param, param->owner().time(), false, args);
    va_end(args);
    return status;
}

OfxStatus param_set_value_at_time(OfxParamHandle handle, OfxTime time, ...)
{
    Param* param = Param::from(handle);
    if (!param)
        return kOfxStatErrBadHandle;
    va_list args;
    va_start(args, time);
    const OfxStatus status = set_and_notify(param, time, true, args);
    va_end(args);
    return status;
}

// A host without keyframes answers every keyframe call as a missing feature.
bool keeps_keyframes(Param& param)
{
    return param.owner().host().config().keyframes;
}

// The checks run in a fixed order: a bad handle or null output is reported before the missing
// keyframe feature, since the host's configuration can be reached only through a valid parameter.
OfxStatus param_get_num_keys(OfxParamHandle handle, unsigned int* count)
{
    Param* param = Param::from(handle);
    if (!param || !count)
        return kOfxStatErrBadHandle;
    if (!keeps_keyframes(*param))
        return kOfxStatErrMissingHostFeature;
    *count = static_cast<unsigned int>(param->key_times().size());
    return kOfxStatOK;
}

OfxStatus param_get_key_time(OfxParamHandle handle, unsigned int nth, OfxTime* time)
{
    Param* param = Param::from(handle);
    if (!param || !time)
        return kOfxStatErrBadHandle;
    if (!keeps_keyframes(*param))
        return kOfxStatErrMissingHostFeature;
    // The key times are fetched once, so the bounds check and the read use the same list. With
    // three keys, nth may be 0 to 2, and 3 gives kOfxStatErrBadIndex.
    const auto times = param->key_times();
    if (nth >= times.size())
        return kOfxStatErrBadIndex;
    *time = times[nth];
    return kOfxStatOK;
}

// direction 0: the key at the time; -1: the nearest before it; 1: the nearest after it.
OfxStatus param_get_key_index(OfxParamHandle handle, OfxTime time, int direction, int* index)
{
    Param* param = Param::from(handle);
    if (!param || !index)
        return kOfxStatErrBadHandle;
    if (!keeps_keyframes(*param))
        return kOfxStatErrMissingHostFeature;
    const auto times = param->key_times();
    // The loop relies on key_times() being in ascending order. Backwards, each match overwrites
    // the last, leaving the latest earlier key; forwards, the first match is kept. With keys at 0,
    // 10 and 20 and time 10, direction 0 gives index 1, -1 gives 0 and 1 gives 2.
    int found = -1;
    for (int i = 0; i < int(times.size()); ++i) {
        // The comparison is exact, with no tolerance: a time that differs from the key's by a
        // rounding error does not match.
        if (direction == 0 && times[i] == time)
            found = i;
        if (direction < 0 && times[i] < time)
            found = i;
        if (direction > 0 && times[i] > time && found < 0)
            found = i;
    }
    // No key in that direction, as when asking for one before the first key or when there are no
    // keys, is a plain failure; *index is left unwritten.
    if (found < 0)
        return kOfxStatFailed;
    *index = found;
    return kOfxStatOK;
}

OfxStatus param_delete_key(OfxParamHandle handle, OfxTime time)
{
    Param* param = Param::from(handle);
    if (!param)
        return kOfxStatErrBadHandle;
    if (!keeps_keyframes(*param))
        return kOfxStatErrMissingHostFeature;
    return guarded([&] { return param->delete_key(time); });
}

OfxStatus param_delete_all_keys(OfxParamHandle handle)
{
    Param* param = Param::from(handle);
    if (!param)
        return kOfxStatErrBadHandle;
    if (!keeps_keyframes(*param))
        return kOfxStatErrMissingHostFeature;
    param->delete_all_keys();
    return kOfxStatOK;
}

// The destination comes first, then the source. A null range is not refused here but passed on to
// copy_from as it is.
OfxStatus param_copy(OfxParamHandle to, OfxParamHandle from, OfxTime offset, const OfxRangeD* range)
{
    Param* target = Param::from(to);
    Param* source = Param::from(from);
    if (!target || !source)
        return kOfxStatErrBadHandle;
    return guarded([&] { return target->copy_from(*source, offset, range); });
}

// Edit blocks exist for instances only, so a descriptor's parameter set is answered as a bad
// handle. That check also makes the downcast valid. A null name becomes an empty one.
OfxStatus param_edit_begin(OfxParamSetHandle set, const char* name)
{
    Effect* effect = Effect::from_param_set(set);
    if (!effect || !effect->is_instance())
        return kOfxStatErrBadHandle;
    return static_cast<Instance*>(effect)->edit_begin(name ? name : "");
}

OfxStatus param_edit_end(OfxParamSetHandle set)
{
    Effect* effect = Effect::from_param_set(set);
    if (!effect || !effect->is_instance())
        return kOfxStatErrBadHandle;
    return static_cast<Instance*>(effect)->edit_end();
}

// Several entries share one type, such as param_get_value_at_time, param_get_derivative and
// param_set_value_at_time, so a wrong order here would still compile. Keep it in step with the
// header's struct.
const OfxParameterSuiteV1 kParameterSuite = {
    param_define,        param_get_handle,        param_set_get_props,   param_get_props,
    param_get_value,     param_get_value_at_time, param_get_derivative,  param_get_integral,
    param_set_value,     param_set_value_at_time, param_get_num_keys,    param_get_key_time,
    param_get_key_index, param_delete_key,        param_delete_all_keys, param_copy,
    param_edit_begin,    param_edit_end,
};

// ---------------------------------------------------------------------------------------------------
// Message suite

std::string format_text(const char* format, va_list args)
{
    if (!format)
        return {};
    va_list copy;
    // vsnprintf uses up the list it is given, so the measuring pass works on a copy and leaves
    // args fresh for the second pass.
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size <= 0)
        return {};
    std::string text(std::size_t(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(std::size_t(size));
    return text;
}

// Messages of an instance stay with it, those of a descriptor with the host; others go to stderr.
OfxStatus post(void* handle, const char* type, const char* id, const char* format, va_list args, bool persistent)
{
    return guarded([&] {
        Message message{type ? type : "", id ? id : "", format_text(format, args), persistent};
        Effect* effect = Effect::from(handle);
        // Read before the message is moved from below; afterwards its type could no longer be
        // relied on.
        const bool question = message.type == kOfxMessageQuestion;
        if (!effect) {
            // Without an effect there is no host configuration to take a reply from, so even a
            // question is answered with kOfxStatOK here.
            std::fprintf(stderr, "%s: %s\n", message.type.c_str(), message.text.c_str());
            return kOfxStatOK;
        }
        // A question is not shown to anyone at this point: its answer comes straight from the
        // host's configuration. Other message types return kOfxStatOK.
        const OfxStatus reply = question ? effect->host().config().question_reply : kOfxStatOK;
        if (effect->is_instance())
            static_cast<Instance*>(effect)->record_message(std::move(message));
        else
            effect->host().record_message(std::move(message));
        return reply;
    });
}

// Differs from set_persistent_message only in the flag passed to post(), which is stored with the
// message.
OfxStatus message(void* handle, const char* type, const char* id, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const OfxStatus status = post(handle, type, id, format, args, false);
    va_end(args);
    return status;
}

OfxStatus set_persistent_message(void* handle, const char* type, const char* id, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const OfxStatus status = post(handle, type, id, format, args, true);
    va_end(args);
    return status;
}

// Instances only; for a descriptor, whose messages went to the host, this is refused as a bad
// handle.
OfxStatus clear_persistent_message(void* handle)
{
    Effect* effect = Effect::from(handle);
    if (!effect || !effect->is_instance())
        return kOfxStatErrBadHandle;
    static_cast<Instance*>(effect)->clear_persistent_messages();
    return kOfxStatOK;
}

const OfxMessageSuiteV2 kMessageSuite = {message, set_persistent_message, clear_persistent_message};

// ---------------------------------------------------------------------------------------------------
// Memory and multi-thread suites

OfxStatus memory_alloc(void*, size_t size, void** data)
{
    if (!data)
        return kOfxStatErrBadHandle;
    *data = std::malloc(size ? size : 1);
    return *data ? kOfxStatOK : kOfxStatErrMemory;
}

OfxStatus memory_free(void* data)
{
    std::free(data);
    return kOfxStatOK;
}

const OfxMemorySuiteV1 kMemorySuite = {memory_alloc, memory_free};

// Each thread has its own copy. A thread not started by multi_thread keeps the initial values, so
// it reports index 0 and not spawned.
thread_local unsigned int t_thread_index = 0;
thread_local bool t_spawned = false;

OfxStatus multi_thread_num_cpus(unsigned int* count)
{
    if (!count)
        return kOfxStatErrBadHandle;
    *count = vantelor::platform::usable_cores();
    return kOfxStatOK;
}

// Calls the function once for every index below `count` (all CPUs for 0) and waits. Indices beyond the
// number of CPUs share worker threads, so a huge count runs, one index after another, instead of
// starting that many threads.
OfxStatus multi_thread(OfxThreadFunctionV1 function, unsigned int count, void* argument)
{
    if (!function)
        return kOfxStatErrBadHandle;
    unsigned int cpus = 1;
    multi_thread_num_cpus(&cpus);
    if (count == 0)
        count = cpus;
    return guarded([&] {
        std::atomic<unsigned int> next{0};
        std::vector<std::thread> threads;
        // The limit is the larger of the CPU count and 64. With 8 CPUs, a count of 4 starts 4
        // threads and a count of 100 starts 64, which then share the 100 indices.
        for (unsigned int i = 0, n = std::min(count, std::max(cpus, 64u)); i < n; ++i)
            threads.emplace_back([&] {
                t_spawned = true;
                // The atomic increment hands each index to one thread only. A thread that finishes
                // early takes the next one, so indices are not tied to particular threads in
                // advance and may finish in any order.
                for (unsigned int index; (index = next++) < count;) {
                    // Set before each call, because a worker may run several indices and the
                    // function can ask for the current one through multi_thread_index.
                    t_thread_index = index;
                    function(index, count, argument);
                }
            });
        // The workers use next, function, count and argument by reference from this call's frame,
        // so all must finish before it returns.
        for (auto& thread : threads)
            thread.join();
        return kOfxStatOK;
    });
}

OfxStatus multi_thread_index(unsigned int* index)
{
    if (!index)
        return kOfxStatErrBadHandle;
    *index = t_thread_index;
    return kOfxStatOK;
}

int multi_thread_is_spawned()
{
    return t_spawned ? 1 : 0;
}

// A recursive mutex that knows its owner: unlocking one this thread does not hold is undefined for the
// standard library, so it is refused.
struct HostMutex {
    std::recursive_mutex mutex;
    // Atomic because a thread that does not hold the mutex may read it in mutex_unlock while the
    // holder writes it. The default id stands for no thread.
    std::atomic<std::thread::id> owner{};
    int depth = 0;  // touched by the owner only

    // To be called only right after the mutex was acquired, as it writes depth without any other
    // protection.
    void locked()
    {
        owner = std::this_thread::get_id();
        ++depth;
    }
};

HostMutex* host_mutex(OfxMutexHandle handle)
{
    return Registry<HostMutex>::find(handle);
}

OfxStatus mutex_create(OfxMutexHandle* handle, int lock_count)
{
    if (!handle)
        return kOfxStatErrBadHandle;
    return guarded([&] {
        auto mutex = std::make_unique<HostMutex>();
        // The calling thread takes these locks and becomes the owner. A lock_count of 2 leaves
        // depth at 2, so that thread must unlock twice before another can get in; zero or less
        // creates it unlocked.
        for (int i = 0; i < lock_count; ++i) {
            mutex->mutex.lock();
            mutex->locked();
        }
        Registry<HostMutex>::add(mutex.get());
        *handle = reinterpret_cast<OfxMutexHandle>(mutex.release());
        return kOfxStatOK;
    });
}

OfxStatus mutex_destroy(const OfxMutexHandle handle)
{
    HostMutex* mutex = host_mutex(handle);
    if (!mutex)
        return kOfxStatErrBadHandle;
    // Out of the registry first, so that later lookups of this handle fail before the object is
    // deleted.
    Registry<HostMutex>::remove(mutex);
    // Destroying a held mutex is undefined behaviour, so the calling thread's own locks, including
    // those from mutex_create, are released first.
    while (mutex->owner == std::this_thread::get_id() && mutex->depth > 0) {
        --mutex->depth;
        mutex->mutex.unlock();
    }
    delete mutex;
    return kOfxStatOK;
}

OfxStatus mutex_lock(const OfxMutexHandle handle)
{
    HostMutex* mutex = host_mutex(handle);
    if (!mutex)
        return kOfxStatErrBadHandle;
    // lock() may throw std::system_error, which guarded() turns into kOfxStatFailed. The owner and
    // depth are then left unchanged.
    return guarded([&] {
        mutex->mutex.lock();
        mutex->locked();
        return kOfxStatOK;
    });
}

OfxStatus mutex_unlock(const OfxMutexHandle handle)
{
    HostMutex* mutex = host_mutex(handle);
    if (!mutex)
        return kOfxStatErrBadHandle;
    // The owner is compared first: only when it is this thread may depth be read, since another
    // thread could be changing it.
    if (mutex->owner != std::this_thread::get_id() || mutex->depth == 0)
        return kOfxStatFailed;
    // The owner is cleared before the mutex is let go. In the other order, the next thread could
    // lock and store its id, only to have it wiped here, and its own unlock would then be refused.
    if (--mutex->depth == 0)
        mutex->owner = std::thread::id();
    mutex->mutex.unlock();
    return kOfxStatOK;
}

OfxStatus mutex_try_lock(const OfxMutexHandle handle)
{
    HostMutex* mutex = host_mutex(handle);
    if (!mutex)
        return kOfxStatErrBadHandle;
    // Doesn't wait: a mutex held by another thread gives kOfxStatFailed. A thread that already
    // holds it can take it again, and depth grows by one.
    if (!mutex->mutex.try_lock())
        return kOfxStatFailed;
    mutex->locked();
    return kOfxStatOK;
}

// mutex_destroy, mutex_lock, mutex_unlock and mutex_try_lock have the same type, so only their
// position here tells them apart.
const OfxMultiThreadSuiteV1 kMultiThreadSuite = {
    multi_thread, multi_thread_num_cpus, multi_thread_index, multi_thread_is_spawned, mutex_create, mutex_destroy,
    mutex_lock,   mutex_unlock,          mutex_try_lock,
};

// ---------------------------------------------------------------------------------------------------
// Interact suite

OfxStatus interact_swap_buffers(OfxInteractHandle handle)
{
    return Overlay::from(handle) ? kOfxStatOK : kOfxStatErrBadHandle;
}

// Passes the request on to the overlay and returns; no drawing is done in this function itself.
OfxStatus interact_redraw(OfxInteractHandle handle)
{
    Overlay* overlay = Overlay::from(handle);
    if (!overlay)
        return kOfxStatErrBadHandle;
    overlay->request_redraw();
    return kOfxStatOK;
}

OfxStatus interact_get_props(OfxInteractHandle handle, OfxPropertySetHandle* props)
{
    Overlay* overlay = Overlay::from(handle);
    if (!overlay || !props)
        return kOfxStatErrBadHandle;
    *props = overlay->props().handle();
    return kOfxStatOK;
}

const OfxInteractSuiteV1 kInteractSuite = {interact_swap_buffers, interact_redraw, interact_get_props};

}  // namespace

// The name and version must both match exactly; a higher version than those listed gives null, not
// the nearest older table. The tables are constants with static storage, so the caller must not
// free the pointer. The host argument is unused.
const void* fetch_suite(OfxPropertySetHandle, const char* name, int version)
{
    if (!name)
        return nullptr;
    const auto is = [&](const char* suite, int v) { return std::strcmp(name, suite) == 0 && version == v; };
    if (is(kOfxPropertySuite, 1))
        return &kPropertySuite;
    if (is(kOfxImageEffectSuite, 1))
        return &kImageEffectSuite;
    if (is(kOfxParameterSuite, 1))
        return &kParameterSuite;
    // One table serves both versions: the version 1 struct has only the message function, which is
    // also the first field of version 2, so a version 1 caller reads the right entry.
    if (is(kOfxMessageSuite, 1) || is(kOfxMessageSuite, 2))
        return &kMessageSuite;
    if (is(kOfxMemorySuite, 1))
        return &kMemorySuite;
    if (is(kOfxMultiThreadSuite, 1))
        return &kMultiThreadSuite;
    if (is(kOfxInteractSuite, 1))
        return &kInteractSuite;
    return nullptr;
}

}  // namespace vantelor::ofxhost
