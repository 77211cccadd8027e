// A plug-in must never crash the host: every suite function called with out-of-range indices, null or
// foreign handles, null result pointers and wrong types gets a status back; strings and image memory stay
// valid while other threads use the same objects.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <thread>

#include "gain_fixture.h"
#include "vantelor/ofxhost/error.h"
#include "vantelor/ofxhost/param_text.h"

namespace vantelor::ofxhost {
namespace {

using testing::fetch;

// An address that is no object of the host, as a confused plug-in might pass.
long g_foreign[8];
// Yields an address inside static storage, the third element rather than the array's start, typed
// as whichever handle the caller names. The address is mapped and the array starts out zeroed, so
// a host that did read through it would find zeros instead of faulting at once; the tests
// therefore compare the returned status and don't rely on a crash.
template <class Handle>
Handle foreign()
{
    return reinterpret_cast<Handle>(&g_foreign[2]);
}

// Each case spoils one argument of an otherwise plausible call. The property "ints" holds two
// values, so 0 and 1 are its valid indices and the extreme ones probe both ends of int, where
// index arithmetic could overflow.
TEST(Robustness, PropertyIndicesTypesAndHandles)
{
    Host host;
    const auto* p = fetch<OfxPropertySuiteV1>(host, kOfxPropertySuite);
    PropertySet props;
    props.add("ints", std::vector<int>{1, 2});
    props.add("list", std::vector<std::string>{"a"}, true);
    const OfxPropertySetHandle h = props.handle();
    int i = 0;
    // Far smaller than the INT_MAX count some cases claim, so the host has to refuse the count
    // before it copies anything: a copy that started would run off this array.
    int many[4] = {};
    double d = 0;
    char* text = nullptr;
    const struct {
        // Printed on failure, since all cases share one expectation line.
        const char* what;
        // Runs only in the loop below and captures the locals by reference, so they must be
        // declared before the table and outlive it.
        std::function<OfxStatus()> call;
        OfxStatus expected;
    } cases[] = {
        {"get index INT_MAX", [&] { return p->propGetInt(h, "ints", INT_MAX, &i); }, kOfxStatErrBadIndex},
        {"get index -1", [&] { return p->propGetInt(h, "ints", -1, &i); }, kOfxStatErrBadIndex},
        {"get index INT_MIN", [&] { return p->propGetInt(h, "ints", INT_MIN, &i); }, kOfxStatErrBadIndex},
        {"get N INT_MAX", [&] { return p->propGetIntN(h, "ints", INT_MAX, many); }, kOfxStatErrBadIndex},
        {"get N -1", [&] { return p->propGetIntN(h, "ints", -1, many); }, kOfxStatErrBadIndex},
        {"set index INT_MAX", [&] { return p->propSetInt(h, "ints", INT_MAX, 1); }, kOfxStatErrBadIndex},
        {"set index -1", [&] { return p->propSetInt(h, "ints", -1, 1); }, kOfxStatErrBadIndex},
        {"set string at INT_MAX", [&] { return p->propSetString(h, "list", INT_MAX, "x"); }, kOfxStatErrBadIndex},
        {"set N INT_MAX", [&] { return p->propSetIntN(h, "ints", INT_MAX, many); }, kOfxStatErrBadIndex},
        {"set N -1", [&] { return p->propSetStringN(h, "list", -1, nullptr); }, kOfxStatErrBadIndex},
        {"wrong type", [&] { return p->propGetDouble(h, "ints", 0, &d); }, kOfxStatErrValue},
        {"wrong type string", [&] { return p->propGetString(h, "ints", 0, &text); }, kOfxStatErrValue},
        {"set wrong type", [&] { return p->propSetString(h, "ints", 0, "1"); }, kOfxStatErrValue},
        {"null name", [&] { return p->propGetInt(h, nullptr, 0, &i); }, kOfxStatErrUnknown},
        {"null result", [&] { return p->propGetInt(h, "ints", 0, nullptr); }, kOfxStatErrBadHandle},
        {"null results", [&] { return p->propGetIntN(h, "ints", 2, nullptr); }, kOfxStatErrBadHandle},
        {"null values", [&] { return p->propSetIntN(h, "ints", 2, nullptr); }, kOfxStatErrBadHandle},
        {"null count", [&] { return p->propGetDimension(h, "ints", nullptr); }, kOfxStatErrBadHandle},
        {"null set", [&] { return p->propGetInt(nullptr, "ints", 0, &i); }, kOfxStatErrBadHandle},
        {"foreign set", [&] { return p->propGetInt(foreign<OfxPropertySetHandle>(), "ints", 0, &i); },
         kOfxStatErrBadHandle},
        {"foreign set reset", [&] { return p->propReset(foreign<OfxPropertySetHandle>(), "ints"); },
         kOfxStatErrBadHandle},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after one fails.
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    // The accepted value is the 2 given at the start; the refused writes offered 1 or the contents
    // of many.
    EXPECT_EQ(props.get_int("ints", 1), 2);  // nothing was written
}

// Every function of the image-effect, parameter, multi-thread and interact suites with a null and a
// foreign handle.
TEST(Robustness, NullAndForeignHandlesToEverySuite)
{
    Host host;
    const auto* e = fetch<OfxImageEffectSuiteV1>(host, kOfxImageEffectSuite);
    const auto* p = fetch<OfxParameterSuiteV1>(host, kOfxParameterSuite);
    const auto* m = fetch<OfxMultiThreadSuiteV1>(host, kOfxMultiThreadSuite);
    const auto* i = fetch<OfxInteractSuiteV1>(host, kOfxInteractSuite);
    // Valid places for results, so that in the calls below the handle is the only argument at
    // fault.
    OfxPropertySetHandle props = nullptr;
    OfxParamSetHandle params = nullptr;
    OfxImageClipHandle clip = nullptr;
    OfxParamHandle param = nullptr;
    OfxRectD rect{};
    void* pointer = nullptr;
    unsigned int count = 0;
    double time = 0;
    int index = 0;
    char* text = nullptr;
    // The first pass uses null for every handle, the second the foreign address.
    for (const bool null : {true, false}) {
        // The conditional gives the variable the handle type in both passes, so the same calls
        // compile for null and foreign alike.
        const auto effect = null ? nullptr : foreign<OfxImageEffectHandle>();
        const auto clip_handle = null ? nullptr : foreign<OfxImageClipHandle>();
        const auto param_handle = null ? nullptr : foreign<OfxParamHandle>();
        const auto param_set = null ? nullptr : foreign<OfxParamSetHandle>();
        const auto memory = null ? nullptr : foreign<OfxImageMemoryHandle>();
        const auto mutex = null ? nullptr : foreign<OfxMutexHandle>();
        const auto interact = null ? nullptr : foreign<OfxInteractHandle>();
        // An image is a property set to the plug-in, hence this handle type for clipReleaseImage.
        const auto image = null ? nullptr : foreign<OfxPropertySetHandle>();
        // Built anew in each pass because the lambdas refer to that pass's handles. Several
        // parameter calls are variadic: the host can't know the types of the trailing arguments
        // until it has found the parameter, so the handle has to be refused before they are read.
        const std::function<OfxStatus()> calls[] = {
            [&] { return e->getPropertySet(effect, &props); },
            [&] { return e->getParamSet(effect, &params); },
            [&] { return e->clipDefine(effect, "Source", &props); },
            [&] { return e->clipGetHandle(effect, "Source", &clip, &props); },
            [&] { return e->clipGetPropertySet(clip_handle, &props); },
            [&] { return e->clipGetImage(clip_handle, 0, nullptr, &props); },
            [&] { return e->clipReleaseImage(image); },
            [&] { return e->clipGetRegionOfDefinition(clip_handle, 0, &rect); },
            [&] { return e->imageMemoryFree(memory); },
            [&] { return e->imageMemoryLock(memory, &pointer); },
            [&] { return e->imageMemoryUnlock(memory); },
            [&] { return p->paramDefine(param_set, kOfxParamTypeDouble, "x", &props); },
            [&] { return p->paramGetHandle(param_set, "x", &param, &props); },
            [&] { return p->paramSetGetPropertySet(param_set, &props); },
            [&] { return p->paramGetPropertySet(param_handle, &props); },
            [&] { return p->paramGetValue(param_handle, &text); },
            [&] { return p->paramGetValueAtTime(param_handle, 0.0, &text); },
            [&] { return p->paramGetDerivative(param_handle, 0.0, &time); },
            [&] { return p->paramGetIntegral(param_handle, 0.0, 1.0, &time); },
            [&] { return p->paramSetValue(param_handle, 1.0); },
            [&] { return p->paramSetValueAtTime(param_handle, 0.0, 1.0); },
            [&] { return p->paramGetNumKeys(param_handle, &count); },
            [&] { return p->paramGetKeyTime(param_handle, 0, &time); },
            [&] { return p->paramGetKeyIndex(param_handle, 0.0, 0, &index); },
            [&] { return p->paramDeleteKey(param_handle, 0.0); },
            [&] { return p->paramDeleteAllKeys(param_handle); },
            [&] { return p->paramCopy(param_handle, param_handle, 0.0, nullptr); },
            [&] { return p->paramEditBegin(param_set, "x"); },
            [&] { return p->paramEditEnd(param_set); },
            [&] { return m->mutexDestroy(mutex); },
            [&] { return m->mutexLock(mutex); },
            [&] { return m->mutexUnLock(mutex); },
            [&] { return m->mutexTryLock(mutex); },
            [&] { return i->interactSwapBuffers(interact); },
            [&] { return i->interactRedraw(interact); },
            [&] { return i->interactGetPropertySet(interact, &props); },
        };
        int n = 0;
        for (const auto& call : calls)
            EXPECT_EQ(call(), kOfxStatErrBadHandle) << (null ? "null" : "foreign") << " call " << n++;
    }
    // Kept out of the table because abort returns a plain int, not a status; 0 tells the caller to
    // carry on.
    EXPECT_EQ(e->abort(foreign<OfxImageEffectHandle>()), 0);
    // This call takes no handle; the null function is what earns the status, and the thread count
    // of 2 is an ordinary one.
    EXPECT_EQ(m->multiThread(nullptr, 2, nullptr), kOfxStatErrBadHandle);
}

// A string parameter read on one thread while another sets it: the reader's string stays whole and valid
// until its own next read (under the address sanitizer a dangling pointer fails at once).
TEST(Robustness, AStringReadWhileAnotherThreadSetsIt)
{
    testing::GainInstance h;
    const auto* p = fetch<OfxParameterSuiteV1>(h.host, kOfxParameterSuite);
    Param& say = *h.instance->param("say");
    // Different letters and different lengths make a mix detectable: 200 a's followed by 100 b's,
    // or b's cut off at 200, equals neither string.
    const std::string a(200, 'a'), b(300, 'b');
    std::atomic<bool> stop{false};
    // Alternates the two values as fast as it can, b first since k starts at 0, until stop is set.
    std::thread writer([&] {
        for (int k = 0; !stop; ++k)
            say.set_value(k % 2 ? a : b, 0);
    });
    int torn = 0;
    for (int k = 0; k < 20000; ++k) {
        char* text = nullptr;
        ASSERT_EQ(p->paramGetValue(say.handle(), &text), kOfxStatOK);
        // Widens the window between getting the pointer and reading through it, which is where a
        // replaced value would leave it dangling.
        std::this_thread::yield();
        const std::string copy(text);  // read after the writer had time to replace the value
        // Empty counts as whole, because the reader can arrive before the writer's first set.
        torn += !(copy.empty() || copy == a || copy == b);
    }
    // Must come before the join: the writer's loop ends only on this flag.
    stop = true;
    writer.join();
    EXPECT_EQ(torn, 0);
}

// A block freed while locked stays usable until its last unlock; concurrent locks keep an exact count.
TEST(Robustness, ImageMemoryIsNeverFreedWhileLocked)
{
    testing::GainInstance h;
    const auto* e = fetch<OfxImageEffectSuiteV1>(h.host, kOfxImageEffectSuite);
    OfxImageMemoryHandle memory = nullptr;
    ASSERT_EQ(e->imageMemoryAlloc(h.instance->handle(), 4096, &memory), kOfxStatOK);

    std::vector<std::thread> threads;
    // The thread number t is captured by value, as the loop changes it while earlier threads run;
    // the rest is shared by reference.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 2000; ++k) {
                void* data = nullptr;
                // Inside the lambda a failed ASSERT returns from this thread's function only; the
                // other threads and the test go on.
                ASSERT_EQ(e->imageMemoryLock(memory, &data), kOfxStatOK);
                // With t = 3 and k = 1023 this is byte 4095, the last of the block; k = 1024 wraps
                // back to 3072. No two threads touch the same byte, so the lock count is the only
                // thing they contend for.
                static_cast<char*>(data)[t * 1024 + k % 1024] = 1;  // each thread its own quarter
                ASSERT_EQ(e->imageMemoryUnlock(memory), kOfxStatOK);
            }
        });
    for (auto& thread : threads)
        thread.join();
    // The threads made 4 * 2000 = 8000 locks and as many unlocks. A lost decrement would leave the
    // count above zero and this extra unlock would succeed.
    EXPECT_EQ(e->imageMemoryUnlock(memory), kOfxStatErrBadHandle);  // every lock was undone

    void* data = nullptr;
    ASSERT_EQ(e->imageMemoryLock(memory, &data), kOfxStatOK);
    // Succeeds although a lock is outstanding: the handle is retired now, the memory only later.
    EXPECT_EQ(e->imageMemoryFree(memory), kOfxStatOK);
    std::memset(data, 7, 4096);                                          // still this plug-in's memory
    EXPECT_EQ(e->imageMemoryLock(memory, &data), kOfxStatErrBadHandle);  // freed: no new locks
    // A second free is refused even while the block still lives for its lock holder.
    EXPECT_EQ(e->imageMemoryFree(memory), kOfxStatErrBadHandle);
    EXPECT_EQ(e->imageMemoryUnlock(memory), kOfxStatOK);  // the last unlock frees it
    EXPECT_EQ(e->imageMemoryUnlock(memory), kOfxStatErrBadHandle);
    // The instance is valid, so only the impossible size is at fault, and it must come back as a
    // status, not as an exception through the C interface.
    EXPECT_EQ(e->imageMemoryAlloc(h.instance->handle(), SIZE_MAX, &memory), kOfxStatErrMemory);
}

TEST(Robustness, ThreadsAndMutexesMisused)
{
    Host host;
    const auto* m = fetch<OfxMultiThreadSuiteV1>(host, kOfxMultiThreadSuite);
    // A huge thread count runs every index once on a bounded number of threads.
    std::atomic<unsigned long long> sum{0};
    // A lambda without captures converts to the plain function pointer the suite takes, so the sum
    // travels through the void pointer. It is read right after the call, which must therefore
    // return only once every index has run.
    ASSERT_EQ(m->multiThread([](unsigned index, unsigned,
                                void* arg) { *static_cast<std::atomic<unsigned long long>*>(arg) += index; },
                             100000, &sum),
              kOfxStatOK);
    // 0 + 1 + ... + 99999 = 4999950000, too large for 32 bits, hence the ull. A single index other
    // than 0 skipped or run twice would change it.
    EXPECT_EQ(sum, 100000ull * 99999 / 2);

    OfxMutexHandle mutex = nullptr;
    // A lock count of 0 creates the mutex unlocked, which is why the unlock that follows is
    // refused.
    ASSERT_EQ(m->mutexCreate(&mutex, 0), kOfxStatOK);
    EXPECT_EQ(m->mutexUnLock(mutex), kOfxStatFailed);  // not held
    ASSERT_EQ(m->mutexLock(mutex), kOfxStatOK);
    OfxStatus other = kOfxStatOK;
    // Joined within the statement, so the result is written before it is compared.
    std::thread([&] { other = m->mutexUnLock(mutex); }).join();
    EXPECT_EQ(other, kOfxStatFailed);  // held by another thread
    // The other thread's refused attempt left the mutex with this thread, which can still release
    // it.
    EXPECT_EQ(m->mutexUnLock(mutex), kOfxStatOK);
    EXPECT_EQ(m->mutexDestroy(mutex), kOfxStatOK);
    EXPECT_EQ(m->mutexDestroy(mutex), kOfxStatErrBadHandle);
}

// A value of several dimensions refused on the command line names the dimension out of range.
TEST(Robustness, AMultiDimensionalRefusalNamesTheDimension)
{
    testing::GainHost h;
    Effect owner(h.plugin(), false);
    Param* param = nullptr;
    ASSERT_EQ(owner.define_param(kOfxParamTypeDouble2D, "corner", &param), kOfxStatOK);
    // Limits are given per dimension: x runs from 0 to 4, y from 0 to 2.
    param->props().put(kOfxParamPropMin, std::vector<double>{0, 0});
    param->props().put(kOfxParamPropMax, std::vector<double>{4, 2});
    try {
        // The 1 is within x's limits, so the refusal can only be about the second value, 5 against
        // y's maximum of 2.
        parse_param_value(*param, "1,5");
        FAIL() << "accepted";
    } catch (const HostError& e) {
        // Matches a part of the message, leaving the text around it free to change; the dimension
        // is named by letter and by a position counted from 1.
        EXPECT_NE(std::string(e.what()).find("its y (value 2) runs from 0 to 2, not 5"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace vantelor::ofxhost
