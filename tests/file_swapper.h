#pragma once
// A file replaced again and again while a test opens it, as an installer that replaces it might: on a
// thread of its own, the file at a path becomes each of two versions in turn (by rename, as an atomic
// replacement does), until the swapper is destroyed.

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

class FileSwapper {
public:
    FileSwapper(const std::filesystem::path& path, const std::filesystem::path& first,
                const std::filesystem::path& second)
        : thread_([this, path, first, second] {
              const std::filesystem::path next = path.string() + ".next";
              for (unsigned i = 0; !done_; ++i) {
                  std::filesystem::create_hard_link(i % 2 ? first : second, next);
                  std::filesystem::rename(next, path);
              }
          })
    {}
    ~FileSwapper()
    {
        done_ = true;
        thread_.join();
    }
    FileSwapper(const FileSwapper&) = delete;
    FileSwapper& operator=(const FileSwapper&) = delete;

    /// How many openings a race test makes: `fallback`, or VANTELOR_SWAP_ROUNDS for a long run.
    static int rounds(int fallback)
    {
        const char* const text = std::getenv("VANTELOR_SWAP_ROUNDS");
        return text ? std::atoi(text) : fallback;
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};
