// SPDX-License-Identifier: Apache-2.0
// A ring of job slots that worker threads convert in any order and the run's own thread writes
// in order. What a job is, how it is converted and how its lines are written belongs to the kind
// of conversion (run/fixed_workers.cpp holds the one for fixed offsets); the ring holds only the
// threads, the slots and the order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace debloker {

// `Jobs` gives the kind of conversion:
//   Jobs::Job, Jobs::Slot         a job planned, and what a worker converts it into; a Slot has a
//                                 member `Job job` that holds the job it converts
//   void PrepareSlot(Slot& slot)  gives a slot its buffers, before the threads start
//   bool Plan(Job& job)           the next job, false when there is none; called under the ring's
//                                 lock, one job after the other
//   bool Convert(Slot& slot)      converts slot.job on a worker thread; false when the job holds
//                                 anything that the run's thread must meet on its own (a fault),
//                                 raising nothing
//   void Write(const Slot& slot)  writes a job's lines on the run's thread, which may raise
// The workers never raise: a job that Convert leaves is left unwritten, the run's thread stops
// before it, and nothing after it is planned.
template <class Jobs>
class WorkerRing {
 public:
  using Job = typename Jobs::Job;
  using Slot = typename Jobs::Slot;

  // The slots of the ring for `threads` workers: one a worker and two more, so that the writer
  // finds the next job done while the workers go on.
  static int RingSlots(int threads) { return threads + 2; }

  // Starts `threads` workers on the jobs.
  WorkerRing(Jobs& jobs, int threads) : jobs_(jobs) {
    entries_.resize(static_cast<std::size_t>(RingSlots(threads)));
    for (Entry& entry : entries_) jobs_.PrepareSlot(entry.slot);
    slotFree_ = std::make_unique<std::condition_variable[]>(entries_.size());
    StartWorkers(threads);
  }
  ~WorkerRing() { Stop(); }
  WorkerRing(const WorkerRing&) = delete;
  WorkerRing& operator=(const WorkerRing&) = delete;

  // Writes the jobs in order (Jobs::Write) up to the first job the workers left unwritten, or to
  // the last job planned.
  void Run() {
    const auto ring = static_cast<std::int64_t>(entries_.size());
    for (std::int64_t job = 0;; ++job) {
      Entry& entry = entries_[static_cast<std::size_t>(job % ring)];
      if (!AwaitJob(entry, job)) break;
      jobs_.Write(entry.slot);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        written_ = job + 1;
      }
      // The slot is free for the job `ring` on, which one worker at most waits to convert.
      slotFree_[static_cast<std::size_t>(job % ring)].notify_one();
    }
  }

 private:
  struct Entry {
    Slot slot;
    std::int64_t done = -1;  // the job the slot holds, -1 for none
    bool usual = false;      // the job may be written: nothing in it is for the run's thread alone
  };

  void StartWorkers(int threads) {
    // The workers take no signals: the run's own thread sees them while it waits.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
      for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
    } catch (...) {
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      Stop();
      throw;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) slotFree_[i].notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

  // Waits until job `job` is in its slot or none is planned any more; whether it may be written.
  bool AwaitJob(Entry& entry, std::int64_t job) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ready = [&] { return entry.done == job || (planned_ && job >= plannedJobs_); };
    if (!ready()) {
      writerWaits_ = job;
      // Woken now and then to see whether a signal asked the run to end.
      while (!ready()) {
        lock.unlock();
        CheckTermination();
        lock.lock();
        jobDone_.wait_for(lock, std::chrono::milliseconds(20), ready);
      }
      writerWaits_ = -1;
    }
    return entry.done == job && entry.usual;
  }

  // The worker's loop. Each wait has its own condition: a worker waits only for the slot of the
  // job it planned, the writer only for the job it writes next, so that a job done wakes no
  // thread that cannot go on.
  void Work() {
    const auto ring = static_cast<std::int64_t>(entries_.size());
    Job job;
    for (;;) {
      std::int64_t index = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stop_ || planned_) return;
        if (!jobs_.Plan(job)) {
          // The writer may wait for a job that no one plans.
          planned_ = true;
          lock.unlock();
          jobDone_.notify_one();
          return;
        }
        index = plannedJobs_++;
        slotFree_[static_cast<std::size_t>(index % ring)].wait(
            lock, [&] { return stop_ || index - written_ < ring; });
        if (stop_) return;
      }
      Entry& entry = entries_[static_cast<std::size_t>(index % ring)];
      std::swap(entry.slot.job, job);
      entry.usual = jobs_.Convert(entry.slot);
      bool awaited = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        entry.done = index;
        // Nothing after a job that the run's thread must convert is needed.
        if (!entry.usual) planned_ = true;
        awaited = writerWaits_ == entry.done;
      }
      if (awaited) jobDone_.notify_one();
    }
  }

  Jobs& jobs_;
  std::vector<Entry> entries_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable jobDone_;                     // the writer's: its next job is done
  std::unique_ptr<std::condition_variable[]> slotFree_;  // a slot's: the job before is written
  std::int64_t writerWaits_ = -1;  // the job the writer waits for, -1 while it writes
  std::int64_t plannedJobs_ = 0;
  bool planned_ = false;  // no job is planned after the last
  std::int64_t written_ = 0;
  bool stop_ = false;
};

}  // namespace debloker
