// Worker threads of streams in the asynchronous mode.

#include "work_queue.h"

#include <cstdlib>
#include <cstring>
#include <thread>

namespace cudacpu {

// Runs each queue's tasks one at a time, in submission order, on a worker thread started by
// submit. One mutex guards the task list, counters and kept error; one condition variable wakes
// both the worker and waiting callers. Tasks finish in ticket order, so a single count answers
// every wait: with 2 completed, wait(2) returns and wait(3) blocks.
bool async_mode()
{
    static const bool on = [] {
        const char* value = std::getenv("CUDACPU_ASYNC");
        return value && std::strcmp(value, "1") == 0;
    }();
    return on;
}

std::shared_ptr<WorkQueue> async_queue()
{
    return async_mode() ? std::make_shared<WorkQueue>() : nullptr;
}

std::uint64_t WorkQueue::submit(Task task, std::vector<WorkDependency> after)
{
    std::lock_guard lock(mutex_);
    items_.push_back(Item{std::move(task), std::move(after)});
    const std::uint64_t ticket = ++submitted_;
    if (!worker_) {
        // Detached: the worker holds the queue until it ends, once the queue is stopped and empty.
        worker_ = true;
        // The queue must already be owned by a shared_ptr, or shared_from_this throws.
        std::thread([self = shared_from_this()] { self->work(); }).detach();
    }
    changed_.notify_all();
    return ticket;
}

std::uint64_t WorkQueue::last_ticket()
{
    std::lock_guard lock(mutex_);
    return submitted_;
}

void WorkQueue::wait(std::uint64_t ticket)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return completed_ >= ticket; });
}

bool WorkQueue::done(std::uint64_t ticket)
{
    std::lock_guard lock(mutex_);
    return completed_ >= ticket;
}

int WorkQueue::drain()
{
    std::unique_lock lock(mutex_);
    // Fixed before waiting, so tasks submitted meanwhile do not prolong the wait.
    const std::uint64_t ticket = submitted_;
    changed_.wait(lock, [&] { return completed_ >= ticket; });
    return std::exchange(error_, 0);
}

void WorkQueue::stop()
{
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
}

void WorkQueue::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !items_.empty() || stopping_; });
        // Stopping ends the worker only when nothing is left; a later submit then starts another.
        if (items_.empty()) {
            worker_ = false;
            return;
        }
        Item item = std::move(items_.front());
        items_.pop_front();
        // Unlocked so that callers can submit or poll while this task waits or runs.
        lock.unlock();
        for (const WorkDependency& d : item.after)
            d.queue->wait(d.ticket);
        const int error = item.task();
        lock.lock();
        if (error && !error_)
            error_ = error;
        ++completed_;
        changed_.notify_all();
    }
}

}  // namespace cudacpu
