// The one exported symbol of a kernel module: the table of every kernel its sources registered.

#include <cudacpu/device.h>

extern "C" __attribute__((visibility("default"))) const cudacpu::KernelTable* cudacpu_kernel_table()
{
    // Built on first use, after the module's static registrations have all run.
    static const cudacpu::KernelTable table{cudacpu::kernel_table_abi,
                                            static_cast<unsigned>(cudacpu::device::registry().size()),
                                            cudacpu::device::registry().data()};
    return &table;
}
