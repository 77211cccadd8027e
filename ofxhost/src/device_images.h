#pragma once
// Images in CUDA device memory for the device road of a render: a copy of a host image, and a stream.

#include <cuda_runtime.h>

#include "vantelor/ofxhost/image.h"

namespace vantelor::ofxhost {

// Throws HostError naming the call and CUDA's error name.
void check_cuda(cudaError_t error, const char* call);

class DeviceImage {
public:
    explicit DeviceImage(const HostImage& image);
    ~DeviceImage();
    DeviceImage(const DeviceImage&) = delete;
    DeviceImage& operator=(const DeviceImage&) = delete;

    void* data() const { return data_; }
    void download(HostImage& image) const;

private:
    void* data_ = nullptr;
    std::size_t bytes_ = 0;
};

class DeviceStream {
public:
    DeviceStream();
    ~DeviceStream();
    DeviceStream(const DeviceStream&) = delete;
    DeviceStream& operator=(const DeviceStream&) = delete;

    cudaStream_t get() const { return stream_; }
    void synchronize() const;

private:
    cudaStream_t stream_ = nullptr;
};

}  // namespace vantelor::ofxhost
