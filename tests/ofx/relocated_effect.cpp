// The shipped effect, believed installed in a folder that a test fills and empties: for the tests of a
// bundle copied elsewhere.
#include "vantelor/ofx/halation/factory.h"

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids)
{
    static vantelor::ofx::VantelorHalationCuda_x86_64::v7::Factory factory(
        "org.vantelor.test.Relocated", "Vantelor Halation", "A relocation test build.", 0x605, 0x200, "",
        TEST_INSTALLED_BUNDLE);
    ids.push_back(&factory);
}
