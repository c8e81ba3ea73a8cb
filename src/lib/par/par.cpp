/*
 * Spreads work over threads, either as one thread per index or as a queue served by long-lived
 * workers. In the queue, one mutex guards the items, the per-item done flags and the stop flag;
 * submit wakes a worker, and a finished job wakes the waiters. A background job is a queue with
 * one worker and the single item 0.
 */
#include "par/par.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

namespace par {

unsigned usable_cpus() {
  unsigned cores = std::thread::hardware_concurrency();
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
  return std::max(1u, cores);
}

unsigned thread_count(unsigned cap) { return std::max(1u, std::min(usable_cpus(), cap)); }

void parallel_for(unsigned n, const std::function<void(unsigned)>& work) {
  if (n == 0) return;
  // One slot per index, so the threads record exceptions without a lock.
  std::vector<std::exception_ptr> failed(n);
  auto guarded = [&](unsigned k) {
    try {
      work(k);
    } catch (...) {
      failed[k] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(n - 1);
  unsigned started = 1;
  try {
    // If thread 3 of n = 5 is refused, started stays 3 and the caller runs 0, 3 and 4 itself.
    for (; started < n; ++started) threads.emplace_back(guarded, started);
  } catch (const std::system_error&) {
    // The rest runs on this thread below.
  }
  guarded(0);
  for (unsigned k = started; k < n; ++k) guarded(k);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

WorkQueue::WorkQueue(unsigned workers, Job job) : job_(std::move(job)) {
  threads_.reserve(workers);
  try {
    for (unsigned k = 0; k < workers; ++k) threads_.emplace_back([this, k] { run(k); });
  } catch (const std::system_error&) {
    // Fewer threads than asked for, as the system allows.
  }
}

WorkQueue::~WorkQueue() { stop(); }

void WorkQueue::submit(size_t item) {
  {
    std::lock_guard<std::mutex> lock(m_);
    if (item >= done_.size()) done_.resize(item + 1, 0);
    // Cleared under the same lock that queues the item, so a resubmitted item never shows the end
    // of its earlier run.
    done_[item] = 0;
    queue_.push_back(item);
  }
  work_cv_.notify_one();
}

bool WorkQueue::done(size_t item) {
  std::lock_guard<std::mutex> lock(m_);
  return item < done_.size() && done_[item];
}

void WorkQueue::wait(size_t item) {
  std::unique_lock<std::mutex> lock(m_);
  done_cv_.wait(lock, [&] { return item < done_.size() && done_[item]; });
}

void WorkQueue::stop() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stopping_ = true;
  }
  work_cv_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

void WorkQueue::run(unsigned worker) {
  for (;;) {
    size_t item;
    {
      std::unique_lock<std::mutex> lock(m_);
      work_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Tested before the queue is read, which is why items still queued at a stop are dropped.
      if (stopping_) return;
      item = queue_.front();
      queue_.pop_front();
    }
    // Runs unlocked, so workers overlap and submit is not held up by a long job.
    job_(item, worker);
    {
      std::lock_guard<std::mutex> lock(m_);
      done_[item] = 1;
    }
    // Waiters may be waiting for different items, so all of them must recheck.
    done_cv_.notify_all();
  }
}

BackgroundJob::BackgroundJob(std::function<void()> job)
    : queue_(1, [job = std::move(job)](size_t, unsigned) { job(); }) {}

void BackgroundJob::start() {
  queue_.submit(0);
  running_ = true;
}

void BackgroundJob::wait() {
  if (!running_) return;
  queue_.wait(0);
  running_ = false;
}

}  // namespace par
