// A machine where no GPU can be used (no driver, or no device): the device cache is empty, and a function
// cannot be made, with an error that names the failed CUDA call; nothing crashes. On the CPU layer the
// machine is simulated with an empty device table.

#include "vantelor/gpu/device_cache.h"
#include "vantelor/gpu/function.h"

#ifdef VANTELOR_CPU_LAYER
#include <cudacpu/control.h>
#endif

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

class NoDevice : public ::testing::Test {
protected:
#ifdef VANTELOR_CPU_LAYER
    void SetUp() override
    {
        cudacpu::configure_devices({});
    }
    void TearDown() override
    {
        cudacpu::reset_devices();
    }
#endif
};

TEST_F(NoDevice, DeviceCacheIsEmpty)
{
    vantelor::gpu_device_cache cache;
    EXPECT_TRUE(cache.get_device_list().empty());
    EXPECT_EQ(cache.get_default_device(), nullptr);
    EXPECT_EQ(cache.get_device(0), nullptr);
    EXPECT_EQ(cache.get_default_command_queue(), nullptr);
    EXPECT_EQ(cache.get_command_queue(0), nullptr);
}

TEST_F(NoDevice, FunctionWithoutQueueFailsNamingTheCall)
{
    try {
        vantelor::Function function(nullptr, "kernel_vantelor_pass", true, "");
        FAIL() << "a function was made without a device";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("CUDA error at "), std::string::npos) << e.what();
    }
}

}  // namespace
