// Kernel modules (shared objects exporting one kernel table) and the launch of their kernels over a grid,
// in parallel over blocks.

#include "memory.h"
#include "parallel.h"
#include "state.h"

#include <cudacpu/module_hooks.h>
#include <vantelor/platform/checked_library.h>

#include <dlfcn.h>

#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace cudacpu;
using namespace vantelor::platform;

namespace {

std::atomic<ModuleCheckedHook> checked_hook{nullptr};

/// Why the calling thread's last module load failed in the system's loader, as it said.
thread_local std::string load_problem;

/// The result of a checked module image's opening (checked_library.h).
CUresult load_result(const CheckedLibrary& opened)
{
    load_problem.clear();
    switch (opened.fault) {
    case LibraryFault::none: return CUDA_SUCCESS;
    case LibraryFault::unreadable: return CUDA_ERROR_FILE_NOT_FOUND;
    case LibraryFault::damaged: return CUDA_ERROR_INVALID_IMAGE;
    case LibraryFault::system: load_problem = opened.problem; return CUDA_ERROR_OPERATING_SYSTEM;
    case LibraryFault::loader: load_problem = opened.problem; return CUDA_ERROR_SHARED_OBJECT_INIT_FAILED;
    }
    return CUDA_ERROR_UNKNOWN;
}

/// Opens a module image through `open` (which maps the bytes it checked) and registers its kernels in
/// the context.
CUresult open_module(CUmodule* module, const std::function<CheckedLibrary()>& open)
{
    CUcontext ctx = nullptr;
    if (const CUresult r = current_live_context(ctx))
        return r;
    // One load or unload at a time: a module's static registrations must be complete before any thread
    // reads its table, and the loader's own lock is not something the layer can rely on being visible.
    std::unique_lock load_lock(state().library_mutex);
    const CheckedLibrary opened = open();
    if (const CUresult r = load_result(opened))
        return r;
    void* const library = opened.handle;
    const auto table_function = reinterpret_cast<KernelTableFunction>(dlsym(library, kernel_table_symbol));
    const KernelTable* table = table_function ? table_function() : nullptr;
    std::set<std::string_view> names;
    bool valid = table && table->abi_version == kernel_table_abi;
    for (unsigned i = 0; valid && i < table->count; ++i)
        valid = table->entries[i].name && table->entries[i].run && table->entries[i].max_threads > 0 &&
                names.insert(table->entries[i].name).second;
    if (!valid) {
        dlclose(library);
        return CUDA_ERROR_INVALID_IMAGE;
    }
    load_lock.unlock();

    auto record = std::make_unique<CUmod_st>();
    record->context = ctx;
    record->library = library;
    record->table = table;
    for (unsigned i = 0; i < table->count; ++i)
        record->functions.push_back(std::make_unique<CUfunc_st>(CUfunc_st{record.get(), &table->entries[i]}));

    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!ctx->alive) {
        std::lock_guard library_lock(s.library_mutex);
        dlclose(library);
        return CUDA_ERROR_CONTEXT_IS_DESTROYED;
    }
    for (const auto& function : record->functions)
        s.objects.emplace(function.get(), Kind::function);
    *module = record.release();
    s.objects.emplace(*module, Kind::module);
    ++s.module_loads;
    return CUDA_SUCCESS;
}

/// The module file that a load of `path` opens: the environment variable CUDACPU_MODULE_SUBSTITUTE, set to
/// "FROM=TO", has the module at TO loaded wherever the one at FROM is asked for (the kernel and stage tests
/// run on another form of the plug-in's module that way).
std::string module_file(const char* path)
{
    static const std::pair<std::string, std::string> substitute = [] {
        const char* value = std::getenv("CUDACPU_MODULE_SUBSTITUTE");
        const std::string text = value ? value : "";
        const std::size_t at = text.find('=');
        return at == std::string::npos ? std::pair<std::string, std::string>{}
                                       : std::pair{text.substr(0, at), text.substr(at + 1)};
    }();
    return !substitute.first.empty() && substitute.first == path ? substitute.second : path;
}

/// The size of an ELF image: its section header table is its last part.
std::size_t elf_image_size(const unsigned char* image)
{
    std::uint64_t section_offset = 0;
    std::uint16_t section_size = 0, section_count = 0;
    std::memcpy(&section_offset, image + 0x28, sizeof section_offset);
    std::memcpy(&section_size, image + 0x3A, sizeof section_size);
    std::memcpy(&section_count, image + 0x3C, sizeof section_count);
    return section_offset + std::size_t{section_size} * section_count;
}

/// Counts the launch and keeps its geometry and parameter bytes for the control API.
void record_launch(const KernelEntry& entry, dim3 grid, dim3 block, CUstream stream, void** params)
{
    LaunchRecord record{entry.name, grid, block, stream, {}, {}};
    for (unsigned i = 0; i < entry.param_count; ++i) {
        const auto* bytes = static_cast<const unsigned char*>(params[i]);
        record.params.emplace_back(bytes, bytes + entry.param_sizes[i]);
    }
    State& s = state();
    std::lock_guard lock(s.mutex);
    for (const auto& bytes : record.params) {
        const void* pointer = nullptr;
        if (bytes.size() == sizeof pointer)
            std::memcpy(&pointer, bytes.data(), sizeof pointer);
        record.reach.push_back(pointer ? reachable_bytes(pointer) : 0);
    }
    ++s.launches;
    ++s.launches_by_name[entry.name];
    s.launch_log.push_back(std::move(record));
    if (s.launch_log.size() > 1024)
        s.launch_log.pop_front();
}

/// Runs every block; a block's threads run in turn inside the module's block runner.
int run_grid(const KernelEntry& entry, const LaunchShape& shape, void* const* params)
{
    const unsigned long long blocks = static_cast<unsigned long long>(shape.grid.x) * shape.grid.y * shape.grid.z;
    const unsigned long long threads_per_block =
        static_cast<unsigned long long>(shape.block.x) * shape.block.y * shape.block.z;
    // Chunks of some ten thousand threads keep the scheduling cost small against the work.
    const unsigned long long grain = std::max<unsigned long long>(1, 16384 / threads_per_block);
    if (blocks <= grain)
        return entry.run(params, shape, 0, blocks);
    // Whole grid rows per chunk where there are rows enough to share: a chunk's thread rows then run along
    // whole image rows, which follow each other in memory, so each thread reads and writes one long stream.
    // Chunks that end inside a grid row read rows piecemeal, which costs a memory-bound kernel twice the time.
    const unsigned long long row_blocks = shape.grid.x, rows = blocks / row_blocks;
    const unsigned long long row_grain = std::max<unsigned long long>(1, grain / row_blocks);
    const bool whole_rows = rows / row_grain >= 4 * static_cast<unsigned long long>(shared_arena().max_concurrency());
    const unsigned long long unit = whole_rows ? row_blocks : 1;
    std::atomic<int> fault{0};
    parallel_chunks(blocks / unit, whole_rows ? row_grain : grain,
                    [&](unsigned long long first, unsigned long long end) {
                        if (const int e = entry.run(params, shape, first * unit, end * unit))
                            fault.store(e, std::memory_order_relaxed);
                    });
    return fault.load();
}

}  // namespace

void cudacpu::set_module_checked_hook(ModuleCheckedHook hook)
{
    checked_hook = hook;
}

extern "C" {

CUresult cuModuleLoad(CUmodule* module, const char* fname)
{
    CUDACPU_ENTER("cuModuleLoad", driver_failure);
    if (!module || !fname)
        return CUDA_ERROR_INVALID_VALUE;
    const std::string path = module_file(fname);
    return open_module(module, [&path] {
        return open_checked_library(path, true, RTLD_NOW | RTLD_LOCAL, [&path] {
            if (const ModuleCheckedHook hook = checked_hook.load())
                hook(path.c_str());
        });
    });
}

CUresult cuModuleLoadData(CUmodule* module, const void* image)
{
    CUDACPU_ENTER("cuModuleLoadData", driver_failure);
    if (!module || !image)
        return CUDA_ERROR_INVALID_VALUE;
    const auto* bytes = static_cast<const unsigned char*>(image);
    if (std::memcmp(bytes,
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        bytes[4] != 2)
        return CUDA_ERROR_INVALID_IMAGE;
    const std::size_t size = elf_image_size(bytes);
    return open_module(
        module, [&] { return open_checked_image(memory_image(bytes, size), size, false, RTLD_NOW | RTLD_LOCAL); });
}

CUresult cuCpuModuleLoadProblem(const char** text)
{
    if (!text)
        return CUDA_ERROR_INVALID_VALUE;
    *text = load_problem.c_str();
    return CUDA_SUCCESS;
}

CUresult cuModuleUnload(CUmodule hmod)
{
    CUDACPU_ENTER("cuModuleUnload", driver_failure);
    State& s = state();
    CUcontext owner = nullptr;
    {
        std::lock_guard lock(s.mutex);
        if (hmod && is_live(hmod, Kind::module))
            owner = hmod->context;
    }
    synchronize_context(owner, false);  // queued launches still run the module's code
    std::lock_guard lock(s.mutex);
    if (!hmod || !is_live(hmod, Kind::module))
        return CUDA_ERROR_INVALID_HANDLE;
    release_object(hmod, Kind::module);
    return CUDA_SUCCESS;
}

CUresult cuModuleGetFunction(CUfunction* hfunc, CUmodule hmod, const char* name)
{
    CUDACPU_ENTER("cuModuleGetFunction", driver_failure);
    if (!hfunc || !name)
        return CUDA_ERROR_INVALID_VALUE;
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!hmod || !is_live(hmod, Kind::module))
        return CUDA_ERROR_INVALID_HANDLE;
    ++s.function_lookups;
    for (const auto& function : hmod->functions) {
        if (std::strcmp(function->entry->name, name) == 0) {
            *hfunc = function.get();
            return CUDA_SUCCESS;
        }
    }
    return CUDA_ERROR_NOT_FOUND;
}

CUresult cuFuncGetParamInfo(CUfunction func, size_t paramIndex, size_t* paramOffset, size_t* paramSize)
{
    CUDACPU_ENTER("cuFuncGetParamInfo", driver_failure);
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!func || !is_live(func, Kind::function))
        return CUDA_ERROR_INVALID_HANDLE;
    const KernelEntry& entry = *func->entry;
    if (paramIndex >= entry.param_count)
        return CUDA_ERROR_INVALID_VALUE;
    // Parameters are laid out as in a struct: each at the next multiple of its size, at most 8.
    std::size_t offset = 0;
    for (std::size_t i = 0;; ++i) {
        const std::size_t size = entry.param_sizes[i];
        const std::size_t align = size >= 8 ? 8 : size >= 4 ? 4 : size >= 2 ? 2 : 1;
        offset = (offset + align - 1) / align * align;
        if (i == paramIndex) {
            if (paramOffset)
                *paramOffset = offset;
            if (paramSize)
                *paramSize = size;
            return CUDA_SUCCESS;
        }
        offset += size;
    }
}

CUresult cuFuncGetAttribute(int* pi, CUfunction_attribute attrib, CUfunction hfunc)
{
    CUDACPU_ENTER("cuFuncGetAttribute", driver_failure);
    if (!pi || attrib != CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK)
        return CUDA_ERROR_INVALID_VALUE;
    CUdevice device = 0;
    unsigned max_threads = 0;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (!hfunc || !is_live(hfunc, Kind::function))
            return CUDA_ERROR_INVALID_HANDLE;
        device = hfunc->module->context->device;
        max_threads = hfunc->entry->max_threads;
    }
    cudaDeviceProp props;
    if (!device_properties(device, props))
        return CUDA_ERROR_INVALID_DEVICE;
    *pi = static_cast<int>(std::min<unsigned long long>(max_threads, static_cast<unsigned>(props.maxThreadsPerBlock)));
    return CUDA_SUCCESS;
}

CUresult cuLaunchKernel(CUfunction f, unsigned int gridDimX, unsigned int gridDimY, unsigned int gridDimZ,
                        unsigned int blockDimX, unsigned int blockDimY, unsigned int blockDimZ,
                        unsigned int sharedMemBytes, CUstream hStream, void** kernelParams, void** extra)
{
    CUDACPU_ENTER("cuLaunchKernel", driver_failure);
    CUcontext ctx = nullptr;
    if (const CUresult r = current_live_context(ctx))
        return r;
    const KernelEntry* entry = nullptr;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (!f || !is_live(f, Kind::function))
            return CUDA_ERROR_INVALID_HANDLE;
        if (f->module->context != ctx)
            return CUDA_ERROR_INVALID_CONTEXT;
        if (hStream && (!is_live(hStream, Kind::stream) || hStream->context != ctx))
            return CUDA_ERROR_INVALID_HANDLE;
        entry = f->entry;
    }
    if (extra)
        return CUDA_ERROR_NOT_SUPPORTED;
    if (entry->param_count > 0 && !kernelParams)
        return CUDA_ERROR_INVALID_VALUE;
    for (unsigned i = 0; i < entry->param_count; ++i)
        if (!kernelParams[i])
            return CUDA_ERROR_INVALID_VALUE;

    cudaDeviceProp props;
    if (!device_properties(ctx->device, props))
        return CUDA_ERROR_INVALID_DEVICE;
    const unsigned long long threads = 1ull * blockDimX * blockDimY * blockDimZ;
    const bool valid = gridDimX && gridDimY && gridDimZ && threads != 0 &&
                       threads <= static_cast<unsigned long long>(props.maxThreadsPerBlock) &&
                       blockDimX <= unsigned(props.maxThreadsDim[0]) && blockDimY <= unsigned(props.maxThreadsDim[1]) &&
                       blockDimZ <= unsigned(props.maxThreadsDim[2]) && gridDimX <= unsigned(props.maxGridSize[0]) &&
                       gridDimY <= unsigned(props.maxGridSize[1]) && gridDimZ <= unsigned(props.maxGridSize[2]) &&
                       sharedMemBytes <= props.sharedMemPerBlock;
    if (!valid)
        return CUDA_ERROR_INVALID_VALUE;
    // A GPU refuses a block of more threads than the kernel's registers allow; here its bound stands for them.
    if (threads > entry->max_threads)
        return CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES;

    const LaunchShape shape{dim3(gridDimX, gridDimY, gridDimZ), dim3(blockDimX, blockDimY, blockDimZ)};
    record_launch(*entry, shape.grid, shape.block, hStream, kernelParams);
    if (!async_mode()) {
        std::lock_guard order(stream_order(hStream, ctx));
        return run_grid(*entry, shape, kernelParams) ? CUDA_ERROR_ILLEGAL_ADDRESS : CUDA_SUCCESS;
    }
    // The parameters are copied now, as CUDA does, so the caller may reuse them at once.
    auto params = std::make_shared<std::vector<std::vector<unsigned char>>>();
    for (unsigned i = 0; i < entry->param_count; ++i) {
        const auto* bytes = static_cast<const unsigned char*>(kernelParams[i]);
        params->emplace_back(bytes, bytes + entry->param_sizes[i]);
    }
    return static_cast<CUresult>(run_in_order(
        hStream, ctx,
        [entry, shape, params] {
            std::vector<void*> pointers;
            for (auto& bytes : *params)
                pointers.push_back(bytes.data());
            return run_grid(*entry, shape, pointers.data()) ? int(CUDA_ERROR_ILLEGAL_ADDRESS) : 0;
        },
        false));
}

}  // extern "C"
