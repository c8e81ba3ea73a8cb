// Work on threads: the thread-count policy, a parallel-for, a queue of
// jobs taken by worker threads, an ordered pipeline built on it (read on
// the caller's thread, work on N threads, write on the caller's thread in
// input order), and one job run in the background of its owner.
//
// Every primitive copes with a system that refuses threads (a limit on
// processes): work that gets no thread runs on the caller's thread, or the
// caller learns that no worker started and takes its one-thread path.
#ifndef CHIMREC_PAR_PAR_H
#define CHIMREC_PAR_PAR_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace par {

// The processors this process may run on: its CPU affinity mask, which a
// CPU set or a container can make fewer than the machine has. At least 1.
unsigned usable_cpus();

// The threads to use for work that stops gaining beyond `cap` threads:
// usable_cpus(), at most `cap`, at least 1.
unsigned thread_count(unsigned cap);

// Runs work(0) to work(n - 1) and returns once every one has ended: work(0)
// on the caller's thread, each other on a thread of its own. Work that gets
// no thread runs on the caller's thread after work(0). The first exception
// (by index) thrown by any of them is rethrown once all have ended.
void parallel_for(unsigned n, const std::function<void(unsigned)>& work);

// Worker threads that run job(item, worker) for the items submitted, taken
// in submission order; `worker` is the index of the thread (0 to size() - 1),
// so that a job can use state of its own thread. With one worker the jobs
// run one after another in submission order. A job must not throw; wrap it
// when it can.
class WorkQueue {
 public:
  using Job = std::function<void(size_t item, unsigned worker)>;

  // Starts up to `workers` threads; size() tells how many the system gave.
  WorkQueue(unsigned workers, Job job);
  // Lets each thread finish the job it runs and ends them; items still
  // queued are dropped.
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  unsigned size() const { return static_cast<unsigned>(threads_.size()); }
  void submit(size_t item);
  // Whether the job of `item` has ended; wait(item) blocks until it has.
  // Only items submitted and not yet resubmitted may be asked about.
  bool done(size_t item);
  void wait(size_t item);
  // Ends the threads as the destructor does. Called again, does nothing.
  void stop();

 private:
  void run(unsigned worker);

  Job job_;
  std::mutex m_;
  std::condition_variable work_cv_, done_cv_;
  std::deque<size_t> queue_;
  std::vector<char> done_;  // by item, guarded by m_
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// One job run again and again on a thread of its own, each run started and
// waited for by the owner, which works on meanwhile: the next block of a
// file read while the lines of the last one are handed out, or the last
// lines written while the next ones are formatted. The job must not throw.
class BackgroundJob {
 public:
  // Starts the thread; started() is false when the system gave none, and
  // then the owner does the job itself.
  explicit BackgroundJob(std::function<void()> job);
  // Lets a run in progress end, and ends the thread; a run started and not
  // yet begun is dropped.
  ~BackgroundJob() = default;
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  bool started() const { return queue_.size() != 0; }
  // Runs the job once more on the thread, after the run started before it
  // was waited for.
  void start();
  // Returns once the run last started has ended; at once when none runs.
  void wait();

 private:
  WorkQueue queue_;
  bool running_ = false;
};

// Runs an ordered pipeline over parts of type Slot, default-constructed and
// reused, 2 per worker in flight:
//   read(slot)               on the caller's thread: fills the slot with the
//                            next part; false when it was the last one
//                            (the slot is still worked on and written);
//   work(slot, worker)       on one of `workers` threads;
//   write(slot)              on the caller's thread, in the order the parts
//                            were read.
// An exception thrown by work is rethrown on the caller's thread at that
// part's turn, after the earlier parts were written and before its own
// write. An exception from read or write ends the workers before it leaves.
// Returns the number of worker threads that ran; 0 when the system started
// none, and then nothing was read: the caller takes its one-thread path.
template <class Slot, class Read, class Work, class Write>
unsigned ordered_pipeline(unsigned workers, Read&& read, Work&& work, Write&& write) {
  std::vector<std::unique_ptr<Slot>> slots;
  std::vector<std::exception_ptr> failed;
  // Declared after the slots, so that its threads end before they go.
  WorkQueue queue(workers, [&](size_t i, unsigned k) {
    try {
      work(*slots[i], k);
    } catch (...) {
      failed[i] = std::current_exception();
    }
  });
  const unsigned started = queue.size();
  if (started == 0) return 0;
  const size_t n = 2 * static_cast<size_t>(started);
  failed.resize(n);
  std::vector<size_t> free;
  for (size_t i = 0; i < n; ++i) {
    slots.push_back(std::make_unique<Slot>());
    free.push_back(n - 1 - i);
  }
  std::deque<size_t> in_flight;  // in input order
  auto retire = [&] {
    const size_t i = in_flight.front();
    queue.wait(i);
    in_flight.pop_front();
    if (failed[i]) std::rethrow_exception(std::exchange(failed[i], nullptr));
    write(*slots[i]);
    free.push_back(i);
  };
  bool more = true;
  while (more) {
    while (!in_flight.empty() && queue.done(in_flight.front())) retire();
    if (free.empty()) retire();
    const size_t i = free.back();
    free.pop_back();
    more = read(*slots[i]);
    queue.submit(i);
    in_flight.push_back(i);
  }
  while (!in_flight.empty()) retire();
  return started;
}

}  // namespace par

#endif
