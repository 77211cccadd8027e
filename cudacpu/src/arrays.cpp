// CUDA arrays of four-channel texels, the 2D and 3D copies into and out of them, and the texture and
// surface objects that read and write them.

#include "memory.h"
#include "parallel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace cudacpu;

namespace {

// Finds the element type for a channel description, or returns false and leaves `element` alone.
// The four channels must have equal widths, and signed formats have no element type.
bool element_of(const cudaChannelFormatDesc& d, Element& element)
{
    if (d.x != d.y || d.x != d.z || d.x != d.w)
        return false;
    if (d.f == cudaChannelFormatKindFloat && (d.x == 32 || d.x == 16)) {
        element = d.x == 32 ? Element::float32 : Element::float16;
        return true;
    }
    if (d.f == cudaChannelFormatKindUnsigned && (d.x == 8 || d.x == 16 || d.x == 32)) {
        element = d.x == 8 ? Element::unsigned8 : d.x == 16 ? Element::unsigned16 : Element::unsigned32;
        return true;
    }
    return false;
}

/// Makes an array of width x height x depth texels (1 for the dimensions it lacks); `extent` keeps the
/// caller's zero dimensions for cudaArrayGetInfo.
cudaError_t make_array(cudaArray_t* array, const cudaChannelFormatDesc* desc, cudaExtent extent, unsigned int flags)
{
    // Only the width is required. A depth without a height is refused, as is any flag other than
    // cudaArraySurfaceLoadStore, so cudaArrayLayered fails here.
    if (!array || !desc || extent.width == 0 || (extent.height == 0 && extent.depth != 0) ||
        (flags & ~unsigned{cudaArraySurfaceLoadStore}) != 0)
        return cudaErrorInvalidValue;
    Element element{};
    if (!element_of(*desc, element))
        return cudaErrorInvalidChannelDescriptor;
    CUcontext ctx = nullptr;
    if (const CUresult r = runtime_context(ctx))
        return static_cast<cudaError_t>(r);
    cudaDeviceProp props;
    if (!device_properties(ctx->device, props))
        return cudaErrorInvalidDevice;
    // Missing dimensions count as 1 from here on, so the products below hold for every kind of
    // array.
    const std::size_t w = extent.width;
    const std::size_t h = extent.height ? extent.height : 1;
    const std::size_t d = extent.depth ? extent.depth : 1;
    // The caller's own zeros choose which limits apply: {512, 0, 0} is held to the 1D limit, {512,
    // 256, 0} to the 2D limits, and any nonzero depth to the 3D limits.
    const bool fits =
        extent.depth ? w <= std::size_t(props.maxTexture3D[0]) && h <= std::size_t(props.maxTexture3D[1]) &&
                           d <= std::size_t(props.maxTexture3D[2])
        : extent.height ? w <= std::size_t(props.maxTexture2D[0]) && h <= std::size_t(props.maxTexture2D[1])
                        : w <= std::size_t(props.maxTexture1D);
    if (!fits)
        return cudaErrorInvalidValue;

    // Four channels of whole bytes: 16-bit channels give 4 * (16 / 8) = 8 bytes per texel.
    const std::uint32_t texel_bytes = 4 * (desc->x / 8);
    auto record = std::make_unique<cudaArray>();
    record->desc = *desc;
    record->extent = extent;
    record->flags = flags;
    record->context = ctx;
    record->bytes = w * h * d * texel_bytes;
    // Rows and slices are packed without padding. 64 x 32 texels of 16 bytes have a row pitch of
    // 1024 and a slice pitch of 32768. check_box relies on the row pitch being the exact length of
    // a row.
    record->image = ImageView{nullptr, w, h, d, w * texel_bytes, w * h * texel_bytes, element, texel_bytes};

    State& s = state();
    std::lock_guard lock(s.mutex);
    cudaError_t error = cudaSuccess;
    // When this fails, `error` carries the reason, the unique_ptr deletes the record, and the
    // caller's handle is left unwritten.
    record->image.data = static_cast<unsigned char*>(allocate_device_bytes(ctx, record->bytes, error));
    if (!record->image.data)
        return error;
    *array = record.release();
    // From here is_live finds the array, which the copies, cudaFreeArray and object creation
    // depend on.
    s.objects.emplace(*array, Kind::array);
    return cudaSuccess;
}

/// One side of a 2D or 3D copy: an array, or linear memory with a row pitch and rows per slice.
struct Endpoint {
    unsigned char* base = nullptr;
    std::size_t row_pitch = 0;
    std::size_t slice_pitch = 0;
    // x counts bytes, y rows and z slices.
    std::size_t x_bytes = 0, y = 0, z = 0;  // position of the copied box
    Side side = Side::host;
    // When set, the array's own sizes bound the box; when null, the pitch and the rows per slice
    // do.
    const cudaArray* array = nullptr;
};

Endpoint array_endpoint(const cudaArray* array, std::size_t x_bytes, std::size_t y, std::size_t z)
{
    return Endpoint{
        array->image.data, array->image.row_pitch, array->image.slice_pitch, x_bytes, y, z, Side::device, array};
}

/// Checks that a box of `width` bytes x `height` rows x `depth` slices lies inside the endpoint.
cudaError_t check_box(const Endpoint& e, std::size_t width, std::size_t height, std::size_t depth, std::size_t ysize)
{
    // Array bounds are exact in all three directions. With a row of 1024 bytes, 64 bytes at x 960
    // fit and 65 do not.
    if (e.array) {
        const ImageView& im = e.array->image;
        if (e.x_bytes + width > im.row_pitch || e.y + height > im.height || e.z + depth > im.depth)
            return cudaErrorInvalidValue;
        return cudaSuccess;
    }
    if (!e.base)
        return cudaErrorInvalidValue;
    // A row that ran past the pitch would spill into the row after it.
    if (e.x_bytes + width > e.row_pitch)
        return cudaErrorInvalidPitchValue;
    // The rows per slice matter only once a second slice is reached, because rows beyond them
    // would lie in the next slice. A 2D copy has depth 1 and z 0, so it can pass 0 for ysize.
    if ((depth > 1 || e.z > 0) && e.y + height > ysize)
        return cudaErrorInvalidValue;
    // Device memory must hold the whole span from the first to the last byte of the box within one
    // allocation. With a pitch of 256, 10 rows per slice and a box of 100 bytes x 4 x 2 at the
    // origin, the span ends at 2560 + 3 * 256 + 100 = 3428. The subtractions need height and depth
    // of at least 1, which run_copy ensures.
    if (e.side == Side::device) {
        const std::size_t first = e.z * e.slice_pitch + e.y * e.row_pitch + e.x_bytes;
        const std::size_t last =
            (e.z + depth - 1) * e.slice_pitch + (e.y + height - 1) * e.row_pitch + e.x_bytes + width;
        if (!inside_allocation(e.base + first, last - first))
            return cudaErrorInvalidValue;
    }
    return cudaSuccess;
}

/// Row `row` (of height x depth) of the box at an endpoint.
unsigned char* box_row(const Endpoint& e, std::size_t height, std::size_t row)
{
    // Rows are numbered through all slices: with a height of 4, row 6 is row 2 of slice 1.
    return e.base + (e.z + row / height) * e.slice_pitch + (e.y + row % height) * e.row_pitch + e.x_bytes;
}

// Copies the box row by row, on several threads when spread_copy allows it. Width, height and
// depth must not be 0: the last row is found as rows - 1, and the piece size is divided by the
// width.
void copy_box(const Endpoint& dst, const Endpoint& src, std::size_t width, std::size_t height, std::size_t depth)
{
    const std::size_t rows = height * depth;
    // Takes a half-open range of rows, so that the same code serves one chunk or the whole box.
    const auto copy_rows = [&](unsigned long long first, unsigned long long end) {
        for (std::size_t row = first; row < end; ++row)
            std::memmove(box_row(dst, height, row), box_row(src, height, row), width);
    };
    // The spans the box covers at each end, from its first byte to its last.
    const unsigned char *dst_first = box_row(dst, height, 0), *src_first = box_row(src, height, 0);
    const unsigned char *dst_end = box_row(dst, height, rows - 1) + width,
                        *src_end = box_row(src, height, rows - 1) + width;
    // A chunk is as many rows as fit in copy_piece_bytes, but at least one, so a row wider than a
    // piece still makes progress.
    if (spread_copy(dst_first, dst_end, src_first, src_end, rows * width))
        parallel_chunks(rows, std::max<std::size_t>(1, copy_piece_bytes / width), copy_rows);
    else
        copy_rows(0, rows);
}

/// Validates and runs a copy between two endpoints in the stream's order. `ysize` of each linear side is
/// its rows per slice.
cudaError_t run_copy(Endpoint dst, Endpoint src, std::size_t width, std::size_t height, std::size_t depth,
                     std::size_t dst_ysize, std::size_t src_ysize, cudaMemcpyKind kind, cudaStream_t stream)
{
    CUcontext ctx = nullptr;
    if (const CUresult r = stream_context(stream, ctx))
        return static_cast<cudaError_t>(r);
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        // Checked under the lock and before any bounds, because check_box reads the sizes in the
        // array's record.
        if ((dst.array && !is_live(dst.array, Kind::array)) || (src.array && !is_live(src.array, Kind::array)))
            return cudaErrorInvalidResourceHandle;
        Side dst_side, src_side;
        // Settles which side each end is on from the copy kind and the two addresses; the sides
        // that the endpoints came with are replaced below.
        if (const cudaError_t e = copy_sides(kind, dst.base, src.base, dst_side, src_side))
            return e;
        // An array is device memory: a copy kind that puts it on the host side is a wrong direction.
        if ((dst.array && dst_side != Side::device) || (src.array && src_side != Side::device))
            return cudaErrorInvalidMemcpyDirection;
        dst.side = dst_side;
        src.side = src_side;
        // An empty box succeeds, but only after the handles and the direction have been found
        // valid. Returning here also keeps zeros away from check_box and copy_box.
        if (width == 0 || height == 0 || depth == 0)
            return cudaSuccess;
        if (const cudaError_t e = check_box(dst, width, height, depth, dst_ysize))
            return e;
        if (const cudaError_t e = check_box(src, width, height, depth, src_ysize))
            return e;
    }
    // The lock was dropped with the block above, so neither the copying nor the queueing below
    // runs under it.
    if (async_mode() && src.side == Side::host && dst.side == Side::device) {
        // From pageable memory: the box is taken now and lands when the stream gets there.
        auto staged = std::make_shared<std::vector<unsigned char>>(width * height * depth);
        // The staging buffer holds the box without gaps: 100 bytes x 4 rows x 2 slices take 800
        // bytes, with a row pitch of 100 and a slice pitch of 400.
        const Endpoint packed{staged->data(), width, width * height, 0, 0, 0, Side::host, nullptr};
        copy_box(packed, src, width, height, depth);
        return static_cast<cudaError_t>(run_in_order(
            stream, ctx,
            [=] {
                // The lambda holds its own reference to the buffer, which keeps the bytes alive
                // until the queued copy has run, after this function has returned.
                copy_box(dst, Endpoint{staged->data(), width, width * height, 0, 0, 0, Side::host, nullptr}, width,
                         height, depth);
                return 0;
            },
            false));
    }
    // Into host memory the caller waits for the bytes.
    return static_cast<cudaError_t>(run_in_order(
        stream, ctx,
        [=] {
            // The endpoints are captured by value, and copying uses only their base, pitches and
            // position, so the array's record is not read again when the job runs.
            copy_box(dst, src, width, height, depth);
            return 0;
        },
        dst.side == Side::host));
}

// Copies a 2D box from linear memory into slice 0 of an array. `wOffset` and `width` are in bytes,
// `hOffset` and `height` in rows.
cudaError_t copy_to_array(cudaArray_t dst, std::size_t wOffset, std::size_t hOffset, const void* src,
                          std::size_t spitch, std::size_t width, std::size_t height, cudaMemcpyKind kind,
                          cudaStream_t stream)
{
    if (!dst || !src)
        return cudaErrorInvalidValue;
    if (spitch < width)
        return cudaErrorInvalidPitchValue;
    // An endpoint serves both ends and so has a writable base; the const is cast away, but a
    // source is only read. The slice pitch may be 0 because a single slice is copied.
    const Endpoint source{const_cast<unsigned char*>(static_cast<const unsigned char*>(src)), spitch, 0, 0, 0, 0};
    return run_copy(array_endpoint(dst, wOffset, hOffset, 0), source, width, height, 1, 0, 0, kind, stream);
}

// The mirror of copy_to_array: the array is the source, and `dpitch` is the distance between rows
// in linear memory.
cudaError_t copy_from_array(void* dst, std::size_t dpitch, cudaArray_const_t src, std::size_t wOffset,
                            std::size_t hOffset, std::size_t width, std::size_t height, cudaMemcpyKind kind,
                            cudaStream_t stream)
{
    if (!dst || !src)
        return cudaErrorInvalidValue;
    if (dpitch < width)
        return cudaErrorInvalidPitchValue;
    const Endpoint target{static_cast<unsigned char*>(dst), dpitch, 0, 0, 0, 0};
    return run_copy(target, array_endpoint(src, wOffset, hOffset, 0), width, height, 1, 0, 0, kind, stream);
}

// 1 for a null array, so that a copy between two linear sides counts in bytes.
std::size_t texel_bytes_of(const cudaArray* array)
{
    return array ? array->image.texel_bytes : 1;
}

cudaError_t copy_3d(const cudaMemcpy3DParms* p, cudaStream_t stream)
{
    // The comparison is true when a side has both an array and a pointer, or neither.
    if (!p || (p->srcArray != nullptr) == (p->srcPtr.ptr != nullptr) ||
        (p->dstArray != nullptr) == (p->dstPtr.ptr != nullptr))
        return cudaErrorInvalidValue;
    {
        // texel_bytes_of reads the array records, so they must be known to be live first. run_copy
        // checks again, since the lock is released in between.
        State& s = state();
        std::lock_guard lock(s.mutex);
        if ((p->srcArray && !is_live(p->srcArray, Kind::array)) || (p->dstArray && !is_live(p->dstArray, Kind::array)))
            return cudaErrorInvalidResourceHandle;
    }
    // With an array on either side, widths and x positions count that array's texels.
    const std::size_t src_texel = texel_bytes_of(p->srcArray);
    const std::size_t dst_texel = texel_bytes_of(p->dstArray);
    // One element size scales the width for both ends, so two arrays must agree on it.
    if (p->srcArray && p->dstArray && src_texel != dst_texel)
        return cudaErrorInvalidValue;
    // With an array of 16-byte texels on either side, an extent of 10 becomes 160 bytes per row.
    const std::size_t element = p->srcArray ? src_texel : dst_texel;
    // Only an array's x position is scaled by the texel size; that of a pitched pointer is taken
    // in bytes as given. A pitch of 256 with 10 rows gives a slice pitch of 2560.
    const auto endpoint = [element](cudaArray_t array, const cudaPitchedPtr& ptr, const cudaPos& pos) {
        if (array)
            return array_endpoint(array, pos.x * element, pos.y, pos.z);
        return Endpoint{static_cast<unsigned char*>(ptr.ptr), ptr.pitch, ptr.pitch * ptr.ysize, pos.x, pos.y, pos.z};
    };
    return run_copy(endpoint(p->dstArray, p->dstPtr, p->dstPos), endpoint(p->srcArray, p->srcPtr, p->srcPos),
                    p->extent.width * element, p->extent.height, p->extent.depth, p->dstPtr.ysize, p->srcPtr.ysize,
                    p->kind, stream);
}

/// Runs `make(array, context)` with the state locked, for the live array that a resource description
/// names and the context that runtime calls act in.
template <typename Make>
cudaError_t make_object(const cudaResourceDesc* res, Make&& make)
{
    if (!res)
        return cudaErrorInvalidValue;
    if (res->resType != cudaResourceTypeArray)
        return cudaErrorNotSupported;
    CUcontext ctx = nullptr;
    if (const CUresult r = runtime_context(ctx))
        return static_cast<cudaError_t>(r);
    // Held until `make` returns, so the array cannot be freed between the check and the
    // registration of the new object.
    std::lock_guard lock(state().mutex);
    const cudaArray_t array = res->res.array.array;
    if (!array || !is_live(array, Kind::array))
        return cudaErrorInvalidResourceHandle;
    return make(array, ctx);
}

// The enums come from a C caller and can hold any number, so each is compared with the values that
// exist.
bool valid_texture_desc(const cudaTextureDesc& t)
{
    for (cudaTextureAddressMode mode : t.addressMode)
        if (mode < cudaAddressModeWrap || mode > cudaAddressModeBorder)
            return false;
    return (t.filterMode == cudaFilterModePoint || t.filterMode == cudaFilterModeLinear) &&
           (t.readMode == cudaReadModeElementType || t.readMode == cudaReadModeNormalizedFloat);
}

// Destroys the texture or surface object behind a handle; the handle 0 is accepted and does
// nothing. The handle is looked up twice, before and after waiting for the owning context.
cudaError_t destroy_object(unsigned long long handle, Kind kind)
{
    if (handle == 0)
        return cudaSuccess;
    State& s = state();
    const void* record = reinterpret_cast<const void*>(handle);
    // Queued kernels may still read through the object: it goes once they have run.
    CUcontext owner = nullptr;
    {
        // The owner is read only once the record is known to be live and of this kind, since the
        // casts below depend on both. The lock ends before the wait.
        std::lock_guard lock(s.mutex);
        if (is_live(record, kind))
            owner = kind == Kind::texture ? static_cast<const TextureObject*>(record)->context
                                          : static_cast<const SurfaceObject*>(record)->context;
    }
    synchronize_context(owner, false);
    std::lock_guard lock(s.mutex);
    // While the lock was released another thread may have destroyed the same object, so only a
    // record that is still live is released.
    if (!is_live(record, kind))
        return cudaErrorInvalidValue;
    release_object(record, kind);
    return cudaSuccess;
}

}  // namespace

extern "C" {

cudaChannelFormatDesc cudaCreateChannelDesc(int x, int y, int z, int w, cudaChannelFormatKind f)
{
    return cudaChannelFormatDesc{x, y, z, w, f};
}

// Passes a depth of 0, so the result is a 2D array, or a 1D one when the height is 0 too.
cudaError_t cudaMallocArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, size_t width, size_t height,
                            unsigned int flags)
{
    CUDACPU_ENTER("cudaMallocArray", runtime_failure);
    return runtime_result(make_array(array, desc, cudaExtent{width, height, 0}, flags));
}

cudaError_t cudaMalloc3DArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, cudaExtent extent,
                              unsigned int flags)
{
    CUDACPU_ENTER("cudaMalloc3DArray", runtime_failure);
    return runtime_result(make_array(array, desc, extent, flags));
}

// Follows the same steps as destroy_object: find the owner, wait without the lock, then check
// again before releasing. A null array is a success; one that is not live is an invalid value.
cudaError_t cudaFreeArray(cudaArray_t array)
{
    CUDACPU_ENTER("cudaFreeArray", runtime_failure);
    if (!array)
        return cudaSuccess;
    State& s = state();
    CUcontext owner = nullptr;
    {
        std::lock_guard lock(s.mutex);
        if (is_live(array, Kind::array))
            owner = array->context;
    }
    synchronize_context(owner, false);  // as a free on a GPU, after the work that may use the array
    std::lock_guard lock(s.mutex);
    if (!is_live(array, Kind::array))
        return runtime_result(cudaErrorInvalidValue);
    release_object(array, Kind::array);
    return cudaSuccess;
}

// Each output may be null and is then skipped. The extent comes back with the zeros the caller
// gave at creation, not with the ones that replaced them in the image.
cudaError_t cudaArrayGetInfo(cudaChannelFormatDesc* desc, cudaExtent* extent, unsigned int* flags, cudaArray_t array)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!array || !is_live(array, Kind::array))
        return runtime_result(cudaErrorInvalidResourceHandle);
    if (desc)
        *desc = array->desc;
    if (extent)
        *extent = array->extent;
    if (flags)
        *flags = array->flags;
    return cudaSuccess;
}

// A null stream goes to run_copy, which looks up its context like that of any other stream.
cudaError_t cudaMemcpy2DToArray(cudaArray_t dst, size_t wOffset, size_t hOffset, const void* src, size_t spitch,
                                size_t width, size_t height, cudaMemcpyKind kind)
{
    CUDACPU_ENTER("cudaMemcpy2DToArray", runtime_failure);
    return runtime_result(copy_to_array(dst, wOffset, hOffset, src, spitch, width, height, kind, nullptr));
}

cudaError_t cudaMemcpy2DToArrayAsync(cudaArray_t dst, size_t wOffset, size_t hOffset, const void* src, size_t spitch,
                                     size_t width, size_t height, cudaMemcpyKind kind, cudaStream_t stream)
{
    CUDACPU_ENTER("cudaMemcpy2DToArrayAsync", runtime_failure);
    return runtime_result(copy_to_array(dst, wOffset, hOffset, src, spitch, width, height, kind, stream));
}

cudaError_t cudaMemcpy2DFromArray(void* dst, size_t dpitch, cudaArray_const_t src, size_t wOffset, size_t hOffset,
                                  size_t width, size_t height, cudaMemcpyKind kind)
{
    CUDACPU_ENTER("cudaMemcpy2DFromArray", runtime_failure);
    return runtime_result(copy_from_array(dst, dpitch, src, wOffset, hOffset, width, height, kind, nullptr));
}

// This still waits when the destination is host memory: run_copy decides that by the destination's
// side, not by which entry point was called.
cudaError_t cudaMemcpy2DFromArrayAsync(void* dst, size_t dpitch, cudaArray_const_t src, size_t wOffset, size_t hOffset,
                                       size_t width, size_t height, cudaMemcpyKind kind, cudaStream_t stream)
{
    CUDACPU_ENTER("cudaMemcpy2DFromArrayAsync", runtime_failure);
    return runtime_result(copy_from_array(dst, dpitch, src, wOffset, hOffset, width, height, kind, stream));
}

cudaError_t cudaMemcpy3D(const cudaMemcpy3DParms* p)
{
    CUDACPU_ENTER("cudaMemcpy3D", runtime_failure);
    return runtime_result(copy_3d(p, nullptr));
}

cudaError_t cudaMemcpy3DAsync(const cudaMemcpy3DParms* p, cudaStream_t stream)
{
    CUDACPU_ENTER("cudaMemcpy3DAsync", runtime_failure);
    return runtime_result(copy_3d(p, stream));
}

cudaError_t cudaCreateTextureObject(cudaTextureObject_t* pTexObject, const cudaResourceDesc* pResDesc,
                                    const cudaTextureDesc* pTexDesc, const cudaResourceViewDesc* pResViewDesc)
{
    CUDACPU_ENTER("cudaCreateTextureObject", runtime_failure);
    if (!pTexObject || !pTexDesc || !valid_texture_desc(*pTexDesc))
        return runtime_result(cudaErrorInvalidValue);
    if (pResViewDesc)
        return runtime_result(cudaErrorNotSupported);
    return runtime_result(make_object(pResDesc, [&](cudaArray_t array, CUcontext ctx) {
        // 32-bit integers cannot be read as normalized floats; the 8-bit and 16-bit types can.
        if (pTexDesc->readMode == cudaReadModeNormalizedFloat && array->image.element == Element::unsigned32)
            return cudaErrorInvalidNormSetting;
        // The handle is the address of this object, and kernels take it as the address of the
        // record, so the record has to lie at its start.
        auto* object = new TextureObject{};
        TextureRecord& r = object->record;
        // A copy of the view, data pointer included, lets kernels reach the texels without going
        // through the array's record.
        r.image = array->image;
        for (int i = 0; i < 3; ++i) {
            const cudaTextureAddressMode mode = pTexDesc->addressMode[i];
            const bool repeats = mode == cudaAddressModeWrap || mode == cudaAddressModeMirror;
            r.address[i] = repeats && !pTexDesc->normalizedCoords ? cudaAddressModeClamp : mode;
        }
        r.filter = pTexDesc->filterMode;
        r.read_mode = pTexDesc->readMode;
        r.normalized = pTexDesc->normalizedCoords ? 1 : 0;
        for (int i = 0; i < 4; ++i)
            r.border[i] = pTexDesc->borderColor[i];
        const std::uint64_t sizes[3] = {r.image.width, r.image.height, r.image.depth};
        // For a normalized width of 64 the scale is 16384, so coordinate 0.5 gives 8192. Point
        // sampling divides by 256 and lands on texel 32. Linear filtering subtracts 127.5 and gets
        // 8064.5, which is texel 31 with a weight of 128/256 towards texel 32.
        for (int i = 0; i < 3; ++i)
            r.step_scale[i] = 256.0f * (pTexDesc->normalizedCoords ? static_cast<float>(sizes[i]) : 1.0f);
        r.step_offset = r.filter == cudaFilterModeLinear ? 127.5f : 0.0f;
        object->context = ctx;
        // make_object still holds the lock here, as the shared table of objects requires.
        state().objects.emplace(object, Kind::texture);
        *pTexObject = reinterpret_cast<cudaTextureObject_t>(object);
        return cudaSuccess;
    }));
}

cudaError_t cudaDestroyTextureObject(cudaTextureObject_t texObject)
{
    CUDACPU_ENTER("cudaDestroyTextureObject", runtime_failure);
    return runtime_result(destroy_object(texObject, Kind::texture));
}

cudaError_t cudaCreateSurfaceObject(cudaSurfaceObject_t* pSurfObject, const cudaResourceDesc* pResDesc)
{
    CUDACPU_ENTER("cudaCreateSurfaceObject", runtime_failure);
    if (!pSurfObject)
        return runtime_result(cudaErrorInvalidValue);
    return runtime_result(make_object(pResDesc, [&](cudaArray_t array, CUcontext ctx) {
        // Surface access has to be asked for when the array is made; an array without the flag is
        // refused.
        if (!(array->flags & cudaArraySurfaceLoadStore))
            return cudaErrorInvalidValue;
        auto* object = new SurfaceObject{SurfaceRecord{array->image}, ctx};
        state().objects.emplace(object, Kind::surface);
        *pSurfObject = reinterpret_cast<cudaSurfaceObject_t>(object);
        return cudaSuccess;
    }));
}

cudaError_t cudaDestroySurfaceObject(cudaSurfaceObject_t surfObject)
{
    CUDACPU_ENTER("cudaDestroySurfaceObject", runtime_failure);
    return runtime_result(destroy_object(surfObject, Kind::surface));
}

// Driver handles are the same addresses as the runtime's. Any failure is reported as the one
// driver code for an invalid value.
CUresult cuTexObjectDestroy(CUtexObject texObject)
{
    CUDACPU_ENTER("cuTexObjectDestroy", driver_failure);
    return destroy_object(texObject, Kind::texture) ? CUDA_ERROR_INVALID_VALUE : CUDA_SUCCESS;
}

CUresult cuSurfObjectDestroy(CUsurfObject surfObject)
{
    CUDACPU_ENTER("cuSurfObjectDestroy", driver_failure);
    return destroy_object(surfObject, Kind::surface) ? CUDA_ERROR_INVALID_VALUE : CUDA_SUCCESS;
}

}  // extern "C"
