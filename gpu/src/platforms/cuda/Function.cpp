// Commands and named GPU functions: the per-queue module and function caches, and the launch.
// Not formatted by tool: each checked call's text, spaces included, is the call its error message names.
// clang-format off

#include "vantelor/gpu/function.h"

#include "Function.h"

#include "CommandEncoder.h"

#include "vantelor/gpu/cuda/context.h"
#include "vantelor/platform/log.h"
#include "vantelor/platform/paths.h"
#include "vantelor/platform/string_hash.h"
#include "vantelor/gpu/texture_holder.h"
#include "vantelor/gpu/transfer.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace vantelor {

namespace impl {

/// What a command knows of its queue.
struct Command {
    Command(const void* command_queue, bool wait) : context(command_queue), wait_until_completed(wait) {}

    CUstream get_cu_command_queue() const { return context.get_cu_command_queue(); }

    cuda::Context context;
    bool wait_until_completed;
};

/// A function found in a module loaded into the queue's context.
struct Function {
    Function(const Command& command, const std::string& kernel_name, const std::string& library_path);

    /// Binds the arguments, launches on the queue and, when `wait` is set, waits for the launch.
    void execute(const std::function<CommandEncoder::ComputeSize(CommandEncoder&)>& binder, bool wait);
    /// Throws std::runtime_error unless the encoder binds every parameter the GPU function declares, each
    /// with at least its declared bytes (a texture with exactly its argument image).
    void check_arguments(const cuda::CommandEncoder& encoder) const;

    const Command* command_;
    std::string kernel_name_;
    std::string library_path;
    CUfunction kernel_ = nullptr;
    std::uint64_t max_threads_ = 0;  // threads per block that the function allows on the queue's device
    std::uint64_t block_max_size = 8;
};

namespace {

/// A function of a loaded module and the threads per block it allows.
struct FoundFunction {
    CUfunction function;
    std::uint64_t max_threads;
};

/// Modules and functions per CUDA context. A module belongs to the context it was loaded into and serves
/// every queue of it: a host that hands a fresh stream for each render loads it once, and nothing is kept
/// per queue. Modules are keyed by the hash of their path (or image), functions by their module's key and
/// their name. Both stay until the plug-in is unloaded, or until the device cache destroys their context;
/// a module dropped is unloaded, as the host's own contexts outlive the plug-in.
struct FunctionCaches {
    std::mutex mutex;
    std::map<std::tuple<CUcontext, std::uint64_t, std::string>, FoundFunction> kernels;
    std::map<std::pair<CUcontext, std::uint64_t>, CUmodule> modules;

    /// Unloads and forgets the modules of one context, or of every context when `context` is null. Each is
    /// unloaded in its own context; one whose context cannot be made current went with the context, and
    /// nothing is reported.
    void drop(CUcontext context)
    {
        const std::lock_guard lock(mutex);
        std::erase_if(kernels, [&](const auto& entry) { return !context || std::get<0>(entry.first) == context; });
        std::erase_if(modules, [&](const auto& entry) {
            if (context && entry.first.first != context)
                return false;
            if (cuCtxPushCurrent(entry.first.first) == CUDA_SUCCESS) {
                cuModuleUnload(entry.second);
                cuCtxPopCurrent(nullptr);
            }
            return true;
        });
    }

    /// At unload of the plug-in's binary, or at the exit of a host that never unloaded it: the modules in
    /// contexts the plug-in does not own are unloaded; the device cache's went with its contexts before.
    ~FunctionCaches() { drop(nullptr); }
};

/// At namespace scope, so made as the binary is loaded, before the device cache and every other cache of
/// the plug-in, and destroyed after them.
FunctionCaches function_caches;

FunctionCaches& caches()
{
    return function_caches;
}

/// Adds `what` and `name` to the text of a failed module load or lookup.
[[noreturn]] void rethrow_naming(const std::runtime_error& e, const char* what, const std::string& name)
{
    throw std::runtime_error(std::string(e.what()) + what + name);
}

/// Reports a module that would not load: the CUDA detail goes to the log, and the user reads what is wrong
/// with the module and what to do, without the layer's source lines.
[[noreturn]] void throw_module_problem(CUresult result, const char* call, const std::string& path)
{
    const char* name = cudaGetErrorName(static_cast<cudaError_t>(result));
    platform::log(platform::LogLevel::error, "CUDA error %d(%s): %s module: %s", static_cast<int>(result), name, call,
                  path.c_str());
    const std::string module =
        path.empty() ? "The GPU kernel module built into the plug-in " : "The GPU kernel module \"" + path + "\" ";
    const char* reinstall = ". Reinstall the plug-in bundle.";
    switch (result) {
    case CUDA_ERROR_FILE_NOT_FOUND:
        throw std::runtime_error(module + "is missing or cannot be read" + reinstall);
    case CUDA_ERROR_INVALID_IMAGE:
        throw std::runtime_error(module + "is damaged or incomplete" + reinstall);
    default:
        break;
    }
    std::string detail = name;
#ifdef CUDACPU_MODULE_LOAD_PROBLEM
    // The CPU layer keeps what the system said of a module it could not map (the loader's own text).
    const char* said = nullptr;
    if (cuCpuModuleLoadProblem(&said) == CUDA_SUCCESS && said && *said)
        detail += ": " + std::string(said);
#endif
    throw std::runtime_error(module + "could not be loaded (" + detail + ").");
}

}  // namespace

Function::Function(const Command& command, const std::string& kernel_name, const std::string& library_path)
    : command_(&command), kernel_name_(kernel_name), library_path(library_path)
{
    const cuda::Context& context = command_->context;
    const CUcontext owner = context.get_command_context();
    context.with_context([&] {
        block_max_size = context.get_block_max_size();

        std::string p_path = library_path;
        if (p_path.empty())
            platform::default_fatbin_path(p_path);
        std::uint64_t key = string_hash(p_path);
        std::string library_source;
        if (p_path.empty()) {
            key = platform::default_library_source(library_source);
            if (library_source.empty())
                throw std::runtime_error("Could not find path to CUDA module for '" + kernel_name_ + "'");
        }

        FunctionCaches& cache = caches();
        const std::lock_guard lock(cache.mutex);
        auto function_key = std::make_tuple(owner, key, kernel_name_);
        if (const auto found = cache.kernels.find(function_key); found != cache.kernels.end()) {
            kernel_ = found->second.function;
            max_threads_ = found->second.max_threads;
            return;
        }

        const std::pair module_key{owner, key};
        CUmodule module = nullptr;
        if (const auto found = cache.modules.find(module_key); found != cache.modules.end()) {
            module = found->second;
        } else {
            if (p_path.empty()) {
                if (const CUresult result = cuModuleLoadData(&module, library_source.data()))
                    throw_module_problem(result, "cuModuleLoadData(&module, library_source.data())", p_path);
            } else if (const CUresult result = cuModuleLoad(&module, p_path.c_str())) {
                throw_module_problem(result, "cuModuleLoad(&module, p_path.c_str())", p_path);
            }
            cache.modules.emplace(module_key, module);
        }

        // The function's registers limit its blocks, on some devices below the block that the launch
        // geometry would otherwise ask for.
        int max_threads = 0;
        try {
            VANTELOR_CUDA_CHECK(cuModuleGetFunction(&kernel_, module, kernel_name_.c_str()));
            VANTELOR_CUDA_CHECK(cuFuncGetAttribute(&max_threads, CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK, kernel_));
        } catch (const std::runtime_error& e) {
            rethrow_naming(e, " kernel: ", kernel_name_);
        }
        max_threads_ = static_cast<std::uint64_t>(std::max(max_threads, 0));
        cache.kernels.emplace(std::move(function_key), FoundFunction{kernel_, max_threads_});
    });
}

void Function::check_arguments(const cuda::CommandEncoder& encoder) const
{
    // The GPU function reads every parameter it declares, each by its declared size: a missing argument
    // would be read past the list, a short value past its end, and a texture of another dimensionality
    // read with the wrong layout.
    const auto refuse = [&](const std::string& what) {
        throw std::runtime_error(what + " for kernel: " + kernel_name_);
    };
    const auto& args = encoder.args_;
    for (std::size_t i = 0;; ++i) {
        std::size_t offset = 0, size = 0;
        const CUresult result = cuFuncGetParamInfo(kernel_, i, &offset, &size);
        if (result == CUDA_ERROR_INVALID_VALUE)
            return;  // past the last parameter; further arguments are never read
        cuda::check_cuda_call(result, "cuFuncGetParamInfo(kernel_, i, &offset, &size)", __LINE__, __FILE__,
                              kernel_name_.c_str());
        if (i >= args.size() || !args[i])
            refuse("Kernel argument " + std::to_string(i) + " is not bound");
        const cuda::CommandEncoder::Bound& bound = encoder.bound_[i];
        if (bound.exact && bound.bytes != size)
            refuse("Kernel argument " + std::to_string(i) + " is a texture of another dimensionality than declared");
        if (bound.bytes < size)
            refuse("Kernel argument " + std::to_string(i) + " holds " + std::to_string(bound.bytes) + " bytes where " +
                   std::to_string(size) + " are declared");
    }
}

void Function::execute(const std::function<CommandEncoder::ComputeSize(CommandEncoder&)>& binder, bool wait)
{
    const char* kernel = kernel_name_.c_str();
    command_->context.with_context([&] {
        const auto encoder = std::make_unique<cuda::CommandEncoder>(command_->context, max_threads_);
        const CommandEncoder::ComputeSize compute_size = binder(*encoder);
        check_arguments(*encoder);
        // A null entry ends the list, so a launch of fewer arguments than declared is never read past.
        encoder->args_.push_back(nullptr);
        // The wait is an event recorded on the launch's own stream, which may be a non-blocking one that
        // the default stream never waits for. The event is released after the launch, also when it fails.
        // A launch that is waited for may work on the caller's own memory (a host frame in place): when the
        // wait fails, the stream is still drained, so that the launch never outlives the call.
        const CUstream queue = command_->get_cu_command_queue();
        cudaEvent_t done = nullptr;
        bool launched = false;
        try {
            VANTELOR_CUDA_CHECK_KERNEL(cuLaunchKernel( kernel_, compute_size.grid.width, compute_size.grid.height, compute_size.grid.depth, compute_size.block.width, compute_size.block.height, compute_size.block.depth, 0, queue, encoder->args_.data(), nullptr), kernel);
            launched = true;
            if (wait) {
                VANTELOR_CUDA_CHECK_KERNEL(cudaEventCreate(&done), kernel);
                VANTELOR_CUDA_CHECK_KERNEL(cudaEventRecord(done, queue), kernel);
                VANTELOR_CUDA_CHECK_KERNEL(cudaEventSynchronize(done), kernel);
            }
        } catch (...) {
            if (done)
                cudaEventDestroy(done);
            if (launched && wait)
                cudaStreamSynchronize(queue);
            throw;
        }
        if (done)
            cudaEventDestroy(done);
    });
}

}  // namespace impl

void clear_function_caches()
{
    impl::caches().drop(nullptr);
}

void release_context_functions(CUcontext context)
{
    if (context)
        impl::caches().drop(context);
}

Command::Command(const void* command_queue, bool wait_until_completed)
    : command_(std::make_shared<impl::Command>(command_queue, wait_until_completed))
{
}

Command::~Command() = default;

void Command::set_wait_completed(bool wait)
{
    command_->wait_until_completed = wait;
}

bool Command::get_wait_completed() const
{
    return command_->wait_until_completed;
}

std::array<std::uint64_t, 3> Command::get_max_texture_size(TextureDesc::Type type) const
{
    return command_->context.get_max_texture_size(static_cast<int>(type));
}

bool Command::reaches_host_memory() const
{
    return command_->context.reaches_host_memory();
}

const void* Command::get_command_queue() const
{
    return command_->context.get_cu_command_queue();
}

std::shared_ptr<TextureHolder> Command::make_texture(std::uint64_t width, std::uint64_t height,
                                                     std::uint64_t depth) const
{
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = depth;
    if (depth >= 2) {
        desc.type = TextureDesc::Type::texture_3d;
        desc.pixel_format = default_texture_format_3d;
    } else if (height != 1) {
        desc.type = TextureDesc::Type::texture_2d;
        desc.pixel_format = default_texture_format_2d;
    } else {
        desc.type = TextureDesc::Type::texture_1d;
        desc.pixel_format = default_texture_format_1d;
    }
    return TextureHolder::Make(get_command_queue(), desc, nullptr, false);
}

Function::Function(const void* command_queue, const std::string& kernel_name, bool wait_until_completed,
                   const std::string& library_path)
    : Command(command_queue, wait_until_completed),
      function_(std::make_shared<impl::Function>(*command_, kernel_name, library_path))
{
}

Function::~Function() = default;

std::uint64_t Function::get_block_max_size() const
{
    return function_->block_max_size;
}

CommandEncoder::ComputeSize Function::ask_compute_size(const std::shared_ptr<TextureHolder>& texture)
{
    return ask_compute_size(texture_size(texture));
}

CommandEncoder::ComputeSize Function::ask_compute_size(const CommandEncoder::Size& size)
{
    return ask_compute_size(size.width, size.height, size.depth);
}

CommandEncoder::ComputeSize Function::ask_compute_size(std::uint64_t width, std::uint64_t height, std::uint64_t depth)
{
    const cuda::Context& context = command_->context;
    return context.with_context(
        [&] { return cuda::CommandEncoder(context, function_->max_threads_).ask_compute_size(width, height, depth); });
}

void Function::execute(const std::function<CommandEncoder::Size(CommandEncoder&)>& binder)
{
    execute(binder, get_wait_completed());
}

void Function::execute(const std::function<CommandEncoder::Size(CommandEncoder&)>& binder, bool wait)
{
    function_->execute([&](CommandEncoder& encoder) { return encoder.ask_compute_size(binder(encoder)); }, wait);
}

const std::string& Function::get_name() const
{
    return function_->kernel_name_;
}

const std::string& Function::get_library_path() const
{
    return function_->library_path;
}

}  // namespace vantelor
