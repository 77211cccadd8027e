// The helper threads that spread kernel grids and large copies in thread-sanitized builds (parallel.h).

#include "parallel.h"

#if defined(__SANITIZE_THREAD__)

#include <vantelor/platform/cores.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace cudacpu {

namespace {

// One call of run_on_helpers: its work, and how many helpers are inside it.
struct Call {
    const std::function<void()>* work;
    unsigned inside = 0;
};

class Helpers {
public:
    Helpers()
    {
        for (unsigned i = 1; i < vantelor::platform::usable_cores(); ++i)
            std::thread([this] { serve(); }).detach();
    }

    void run(const std::function<void()>& work)
    {
        const auto call = std::make_shared<Call>(Call{&work});
        {
            const std::lock_guard lock(mutex_);
            calls_.push_back(call);
        }
        posted_.notify_all();
        work();
        std::unique_lock lock(mutex_);
        // No helper enters the call once it is withdrawn; those inside are waited for, as `work` is the
        // caller's.
        std::erase(calls_, call);
        left_.wait(lock, [&] { return call->inside == 0; });
    }

private:
    // Helps the oldest call. A helper leaves when the work hands out nothing more, so the call is then
    // withdrawn: more helpers would find nothing either.
    void serve()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            posted_.wait(lock, [&] { return !calls_.empty(); });
            const std::shared_ptr<Call> call = calls_.front();
            ++call->inside;
            lock.unlock();
            (*call->work)();
            lock.lock();
            std::erase(calls_, call);
            if (--call->inside == 0)
                left_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable posted_, left_;
    std::deque<std::shared_ptr<Call>> calls_;
};

}  // namespace

void run_on_helpers(const std::function<void()>& work)
{
    // Never destroyed: the helpers wait on it until the process ends.
    static Helpers* const helpers = new Helpers;
    helpers->run(work);
}

}  // namespace cudacpu

#endif
