#pragma once
// Stream work in the asynchronous mode: each stream's operations run in call order on a worker thread of
// the stream while the host goes on, as they do on a GPU. The default, synchronous mode runs every
// operation to completion when it is enqueued and makes no queues run.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace cudacpu {

/// Whether the layer runs stream work asynchronously: the environment variable CUDACPU_ASYNC set to 1 when
/// the layer is first used.
bool async_mode();

class WorkQueue;

/// A queue for a stream's work in the asynchronous mode; null in the synchronous mode, which needs none.
std::shared_ptr<WorkQueue> async_queue();

/// A task of another queue that must have run first.
struct WorkDependency {
    std::shared_ptr<WorkQueue> queue;
    std::uint64_t ticket;
};

/// Shared by its stream's record, the events recorded on it, the tasks that wait for it and its worker, so
/// that work queued on a destroyed stream still runs and is still waited for.
class WorkQueue : public std::enable_shared_from_this<WorkQueue> {
public:
    /// Runs the operation; answers a CUDA error code, or 0.
    using Task = std::function<int()>;

    /// Appends a task that runs after every earlier task of this queue and after `after`; answers its
    /// ticket (1 for the first task).
    std::uint64_t submit(Task task, std::vector<WorkDependency> after = {});
    /// The ticket of the last task submitted, 0 when none was.
    std::uint64_t last_ticket();
    /// Blocks until the task of `ticket` and every earlier one has run.
    void wait(std::uint64_t ticket);
    /// Whether the task of `ticket` has run.
    bool done(std::uint64_t ticket);
    /// Waits for every task submitted so far, then answers and clears the first error they raised.
    int drain();
    /// Lets the worker end once the queue is empty (the stream was destroyed).
    void stop();

private:
    struct Item {
        Task task;
        std::vector<WorkDependency> after;
    };
    void work();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> items_;
    std::uint64_t submitted_ = 0;
    std::uint64_t completed_ = 0;
    int error_ = 0;
    bool worker_ = false;
    bool stopping_ = false;
};

}  // namespace cudacpu
