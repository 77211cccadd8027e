/*
 * Puts copies of host images into CUDA device memory and wraps a CUDA stream, turning a failed
 * allocation, copy, creation or wait into a HostError, while the destructors pass over the
 * returned status.
 */
#include "device_images.h"

#include "vantelor/ofxhost/error.h"

namespace vantelor::ofxhost {

void check_cuda(cudaError_t error, const char* call)
{
    if (error != cudaSuccess)
        throw HostError(std::string(call) + " failed: " + cudaGetErrorName(error), kOfxStatErrMemory);
}

DeviceImage::DeviceImage(const HostImage& image) : bytes_(image.byte_size())
{
    check_cuda(cudaMalloc(&data_, bytes_), "cudaMalloc");
    const cudaError_t error = cudaMemcpy(data_, image.data(), bytes_, cudaMemcpyHostToDevice);
    if (error != cudaSuccess) {
        // The destructor does not run when the constructor throws, so the memory is freed here
        // before check_cuda raises the error.
        cudaFree(data_);
        check_cuda(error, "cudaMemcpy");
    }
}

DeviceImage::~DeviceImage()
{
    cudaFree(data_);
}

void DeviceImage::download(HostImage& image) const
{
    check_cuda(cudaMemcpy(image.data(), data_, bytes_, cudaMemcpyDeviceToHost), "cudaMemcpy");
}

DeviceStream::DeviceStream()
{
    check_cuda(cudaStreamCreate(&stream_), "cudaStreamCreate");
}
DeviceStream::~DeviceStream()
{
    cudaStreamDestroy(stream_);
}
void DeviceStream::synchronize() const
{
    check_cuda(cudaStreamSynchronize(stream_), "cudaStreamSynchronize");
}

}  // namespace vantelor::ofxhost
