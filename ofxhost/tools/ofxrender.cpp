// ofxrender: renders an image file through the effect of an OFX bundle.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "image_file.h"
#include "vantelor/ofxhost/error.h"
#include "vantelor/ofxhost/host.h"
#include "vantelor/ofxhost/param_text.h"

namespace {

using namespace vantelor;

// These values are the process exit status and are spelled out again in the last line of kUsage,
// so a change here needs the same change there.
enum Exit { ok = 0, usage = 1, bundle = 2, parameter = 3, image = 4, render = 5 };

constexpr const char* kUsage =
    "usage: ofxrender [options] BUNDLE INPUT OUTPUT\n"
    "       ofxrender --list-params BUNDLE\n"
    "Renders INPUT through the image effect of the OFX bundle and writes OUTPUT in the format of its name\n"
    "(PNG, JPEG, TIFF, EXR, DPX, ...). The effect runs in its filter context, else its general one; INPUT\n"
    "fills its \"Source\" clip and OUTPUT is its \"Output\" clip. An existing OUTPUT is replaced only by a\n"
    "complete file.\n"
    "options:\n"
    "  --set NAME=VALUE  set a parameter before rendering (repeatable)\n"
    "  --list-params     print the effect's parameters with their labels, defaults and ranges\n"
    "  --effect ID       the effect to use when the bundle holds several (default: the first)\n"
    "  --time T          the frame time to render (default 0)\n"
    "  --depth D         write OUTPUT as half, float, 8 or 16 bits (default: as INPUT, where the format allows)\n"
    "exit codes: 1 usage, 2 bundle or effect, 3 parameter, 4 image file, 5 rendering or an effect error\n";

// Filled by parse_options and only read afterwards. The settings are a list rather than a map, so
// they keep their command-line order and repeated names. The paths go by position: 0 is the
// bundle, 1 the input and 2 the output; with --list-params only the first exists.
struct Options {
    std::vector<std::pair<std::string, std::string>> settings;
    bool list = false;
    std::string effect;
    double time = 0;
    ofxrender::OutputFormat format;
    std::vector<std::string> paths;
};

// Hands the code back, so that a caller can report and leave in one statement, as in "return
// fail(image, ...)".
int fail(Exit code, const std::string& message)
{
    std::fprintf(stderr, "ofxrender: %s\n", message.c_str());
    return code;
}

// Returns false with the reason in `error` at the first bad argument; `options` may then be half
// filled and is not to be used. Options and paths may come in any order, since paths are simply
// collected and counted at the end.
bool parse_options(int argc, char** argv, Options& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves `i` past it, so the loop doesn't see it again. The
        // value is not inspected here: "--time -2" gives "-2", and a value that itself begins with
        // "--" is taken too. When nothing follows, `error` is set and the caller only has to
        // return false.
        const auto value = [&](const char* name) -> const char* {
            if (i + 1 < argc)
                return argv[++i];
            error = std::string(name) + " needs a value";
            return nullptr;
        };
        if (arg == "--list-params") {
            options.list = true;
        } else if (arg == "--set") {
            const char* setting = value("--set");
            if (!setting)
                return false;
            const std::string text = setting;
            // Splits at the first '=', so "name=a=b" sets name to "a=b" and "name=" gives an empty
            // text. "=2" has no name and is refused.
            const auto equals = text.find('=');
            if (equals == std::string::npos || equals == 0) {
                error = "--set takes NAME=VALUE, not \"" + text + "\"";
                return false;
            }
            options.settings.emplace_back(text.substr(0, equals), text.substr(equals + 1));
        } else if (arg == "--effect") {
            const char* id = value("--effect");
            if (!id)
                return false;
            options.effect = id;
        } else if (arg == "--time") {
            const char* time = value("--time");
            if (!time)
                return false;
            char* end = nullptr;
            options.time = std::strtod(time, &end);
            // Each test catches a different input: for "1.5s" the parse stops at the 's', an empty
            // argument ends at once with nothing parsed, and "inf" or "nan" parse completely but
            // are not finite.
            if (*end != '\0' || !*time || !std::isfinite(options.time)) {
                error = "--time takes a number, not \"" + std::string(time) + "\"";
                return false;
            }
        } else if (arg == "--depth") {
            const char* depth = value("--depth");
            if (!depth)
                return false;
            options.format.depth = depth;
            if (options.format.depth != "half" && options.format.depth != "float" && options.format.depth != "8" &&
                options.format.depth != "16") {
                error = "--depth takes half, float, 8 or 16, not \"" + options.format.depth + "\"";
                return false;
            }
        } else if (arg.rfind("--", 0) == 0) {
            error = "unknown option " + arg;
            return false;
        } else {
            // Only a leading "--" marks an option, so an argument such as "-x" ends up here as a
            // path.
            options.paths.push_back(arg);
        }
    }
    const std::size_t wanted = options.list ? 1 : 3;
    if (options.paths.size() != wanted) {
        error = options.list ? "--list-params takes one BUNDLE" : "BUNDLE, INPUT and OUTPUT are needed";
        return false;
    }
    // An empty argument names nothing; said as such rather than as a path that is not there.
    for (std::size_t i = 0; i < wanted; ++i)
        if (options.paths[i].empty()) {
            // The count check above keeps this in range: there are exactly `wanted` paths, and
            // that is 1 or 3, never more than the three names.
            error = std::string("the ") + std::array{"BUNDLE", "INPUT", "OUTPUT"}[i] + " argument is empty";
            return false;
        }
    return true;
}

// With an empty id the first plugin matches. The pointer returned belongs to `plugins` and is good
// only while that vector keeps its element; null means no match or an empty bundle.
ofxhost::Plugin* choose_effect(std::vector<std::unique_ptr<ofxhost::Plugin>>& plugins, const std::string& id)
{
    for (auto& plugin : plugins)
        if (id.empty() || plugin->identifier() == id)
            return plugin.get();
    return nullptr;
}

// The filter context, else the general one; refused when the effect needs an input clip besides "Source".
std::unique_ptr<ofxhost::Instance> create_instance(ofxhost::Plugin& plugin)
{
    // The first context of the two that the effect supports decides the outcome: if it has a
    // required clip nobody fills, the effect is refused and the other context is not tried.
    const auto contexts = plugin.describe().props().get_strings(kOfxImageEffectPropSupportedContexts);
    for (const char* context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
        if (std::find(contexts.begin(), contexts.end(), context) == contexts.end())
            continue;
        // Collects every such clip before throwing, so that one message names them all, quoted and
        // separated by commas: "A", "B".
        std::string unfilled;
        for (const auto& clip : plugin.describe_in_context(context).clips()) {
            const std::string& name = clip->name();
            if (name != kOfxImageEffectSimpleSourceClipName && name != kOfxImageEffectOutputClipName &&
                clip->props().get_int(kOfxImageClipPropOptional) == 0)
                unfilled += (unfilled.empty() ? "\"" : ", \"") + name + "\"";
        }
        if (!unfilled.empty())
            throw ofxhost::HostError("the effect " + plugin.identifier() + " needs images in its clips " + unfilled +
                                     "; the renderer fills \"Source\" and \"Output\" only");
        return plugin.create_instance(context);
    }
    throw ofxhost::HostError("the effect " + plugin.identifier() +
                             " offers neither the filter nor the general context");
}

// The settings, as one edit of the instance by its user.
int apply_settings(ofxhost::Instance& instance, const Options& options)
{
    instance.begin_edit();
    // Closes the edit on every way out of the function, be it the normal end, an early return from
    // the loop or an exception, so that begin_edit is always paired with end_edit.
    struct EndEdit {
        ofxhost::Instance& instance;
        ~EndEdit() { instance.end_edit(); }
    } end_edit{instance};
    // Settings are applied in the order given and stop at the first failure; those before it stay
    // applied, which does no harm as the caller then ends without rendering. Unknown names and
    // unparsable values give exit code 3, a refusal by the effect itself gives 5.
    for (const auto& [name, text] : options.settings) {
        ofxhost::Param* param = instance.param(name);
        if (!param)
            return fail(parameter, "unknown parameter \"" + name + "\" (see --list-params)");
        try {
            const OfxStatus status = instance.set_value(name, ofxhost::parse_param_value(*param, text));
            if (status != kOfxStatOK)
                return fail(render,
                            "the effect refused " + name + "=" + text + " (" + ofxhost::status_name(status) + ")");
        } catch (const ofxhost::HostError& e) {
            return fail(parameter, e.what());
        }
    }
    return ok;
}

// Prints the messages the effect has sent since the last call and forgets them; true when one of them
// was an error.
bool print_messages(ofxhost::Instance& instance)
{
    bool error = false;
    for (const auto& message : instance.messages()) {
        std::fprintf(stderr, "ofxrender: %s from the effect: %s\n", message.type.c_str(), message.text.c_str());
        // Accumulated rather than returned at once, so that messages after the first error are
        // printed too.
        error |= message.type == kOfxMessageError || message.type == kOfxMessageFatal;
    }
    instance.clear_messages();
    return error;
}

// Renders the source read into `input` and writes the output.
int render_and_write(ofxhost::Instance& instance, const Options& options, ofxrender::ImageFile& input)
{
    // The instance holds the only copy of the source from here on.
    instance.set_source(std::move(input.image));

    const int settings = apply_settings(instance, options);
    // What the effect said while it was made and set up is the user's to read, but no failed render: an
    // effect may warn of something it can do without (a profile list it could not read, say).
    print_messages(instance);
    // Checked only after the messages are printed, so that whatever the effect said about a
    // refused value still reaches the user.
    if (settings != ok)
        return settings;

    ofxhost::RenderOptions render_options;
    render_options.time = options.time;
    const OfxStatus status = instance.render(render_options);
    const bool effect_error = print_messages(instance);
    if (status != kOfxStatOK)
        return fail(render, "rendering failed (" + ofxhost::status_name(status) + "); nothing was written");
    // An effect that reports an error has not rendered the frame, whatever its status says.
    if (effect_error)
        return fail(render, "the effect reported an error; nothing was written");

    // Only the output is needed to write the file: the source and the effect's caches go first.
    instance.release_sources();
    instance.purge_caches();
    try {
        // Only the image was moved out of `input`; its depth, bits and the half, grey and alpha
        // flags are still valid and choose how the output is stored.
        ofxrender::write_image(options.paths[2], instance.output(), input, options.format);
    } catch (const ofxrender::ImageFileError& e) {
        return fail(image, e.what());
    }
    return ok;
}

// Takes the steps in order of what can fail, each with its own exit code: bundle and effect, then
// image files, then rendering. Nothing is written before the render has succeeded.
int run(const Options& options)
{
    // The order of these three matters: locals are destroyed in reverse, so the instance goes
    // before the plugins and the plugins before the host they were loaded with.
    ofxhost::Host host;
    std::vector<std::unique_ptr<ofxhost::Plugin>> plugins;
    std::unique_ptr<ofxhost::Instance> instance;
    try {
        plugins = ofxhost::load_plugins(host, options.paths[0]);
        ofxhost::Plugin* plugin = choose_effect(plugins, options.effect);
        if (!plugin)
            return fail(bundle, options.effect.empty() ? "the bundle holds no effects"
                                                       : "the bundle holds no effect " + options.effect);
        instance = create_instance(*plugin);
    } catch (const ofxhost::HostError& e) {
        return fail(bundle, e.what());
    }

    if (options.list) {
        // OpenFX lets an effect hold state of its own and store it in its parameters when asked,
        // so the sync comes before the parameters are walked. Pages and groups are skipped below,
        // as they only arrange other parameters and hold no value.
        instance->sync_private_data();
        const bool filter = instance->context() == kOfxImageEffectContextFilter;
        std::printf("# %s context: INPUT fills the clip \"Source\"\n", filter ? "filter" : "general");
        for (const auto& param : instance->params())
            if (param->type() != kOfxParamTypePage && param->type() != kOfxParamTypeGroup)
                std::printf("%s\n", ofxhost::describe_param(*param).c_str());
        return ok;
    }

    ofxrender::ImageFile input;
    try {
        input = ofxrender::read_image(options.paths[1]);
        // Needs the input already read, because it looks at the alpha of its pixels; it runs
        // before the render so that an unusable output path or depth is reported without waiting
        // for a frame.
        ofxrender::check_output(options.paths[2], input, options.format);
    } catch (const ofxrender::ImageFileError& e) {
        return fail(image, e.what());
    }
    // Noted now because render_and_write moves the image into the instance, and the out-of-memory
    // message below still needs its size.
    const int width = input.image.width(), height = input.image.height();
    const std::uint64_t frame_bytes = input.image.byte_size();
    try {
        return render_and_write(*instance, options, input);
    } catch (const std::bad_alloc&) {
        // The source, its copies in the depths the effect takes and the output are whole frames each.
        return fail(render, ofxrender::frame_did_not_fit(width, height, frame_bytes) +
                                " with the copies its render needs; nothing was written");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    // Help is recognised only as the sole argument and goes to stdout with exit code 0; next to
    // other arguments "--help" is reported as an unknown option.
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return ok;
    }
    if (!parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "ofxrender: %s\n%s", error.c_str(), kUsage);
        return usage;
    }
    try {
        // Last resort for standard exceptions that the steps of run did not turn into an exit code
        // themselves; they are reported as a rendering failure, code 5.
        return run(options);
    } catch (const std::exception& e) {
        return fail(render, e.what());
    }
}
