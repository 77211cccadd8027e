# The one place that chooses what serves the CUDA API of the host code.
#   cpu   the project's own CUDA layer (cudacpu/), kernels built by g++ into a shared object (the default)
#   cuda  the CUDA toolkit: the runtime linked statically, the driver reached at run time, kernels built by
#         nvcc into a real fatbin
# Host code links `vantelor::cuda` and includes <cuda.h> and <cuda_runtime.h>; only the tests and
# benchmarks that use the CPU layer's control API name vantelor::cudacpu, and they exist on the cpu road only.
set(VANTELOR_GPU_BACKEND "cpu" CACHE STRING "What serves the CUDA API: cpu (the project's CPU layer) or cuda (the CUDA toolkit)")
set_property(CACHE VANTELOR_GPU_BACKEND PROPERTY STRINGS cpu cuda)

add_library(vantelor_cuda INTERFACE)
add_library(vantelor::cuda ALIAS vantelor_cuda)

if(VANTELOR_GPU_BACKEND STREQUAL "cpu")
  target_link_libraries(vantelor_cuda INTERFACE vantelor::cudacpu)
elseif(VANTELOR_GPU_BACKEND STREQUAL "cuda")
  find_package(CUDAToolkit QUIET)
  if(NOT CUDAToolkit_FOUND OR NOT CUDAToolkit_NVCC_EXECUTABLE OR NOT TARGET CUDA::cudart_static)
    message(FATAL_ERROR
      "VANTELOR_GPU_BACKEND=cuda needs the CUDA toolkit (nvcc, cuda.h, the static runtime), and none was "
      "found. Install the toolkit and put its bin folder on the PATH, or set CUDAToolkit_ROOT "
      "(for example -DCUDAToolkit_ROOT=/usr/local/cuda); or build with -DVANTELOR_GPU_BACKEND=cpu.")
  endif()
  if(CUDAToolkit_VERSION VERSION_LESS 12.0)
    message(FATAL_ERROR "VANTELOR_GPU_BACKEND=cuda needs CUDA 12.0 or later; found ${CUDAToolkit_VERSION}")
  endif()
  message(STATUS "GPU back end: CUDA ${CUDAToolkit_VERSION} (${CUDAToolkit_NVCC_EXECUTABLE})")
  # The runtime is linked statically and the driver library is never a link dependency: the plug-in must
  # load on a machine without the NVIDIA driver and find there no device.
  add_library(vantelor_cuda_driver STATIC ${PROJECT_SOURCE_DIR}/cudadriver/src/driver_api.cpp)
  target_link_libraries(vantelor_cuda_driver PUBLIC CUDA::toolkit CUDA::cudart_static)
  target_link_libraries(vantelor_cuda INTERFACE vantelor_cuda_driver)
else()
  message(FATAL_ERROR "VANTELOR_GPU_BACKEND must be cpu or cuda, not '${VANTELOR_GPU_BACKEND}'")
endif()
