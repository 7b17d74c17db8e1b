#pragma once
// The asynchronous runtime: one worker thread per processor, each running an io_context of
// its own. A task spawned on a worker's context stays on that worker, so an I/O completion
// runs on the thread that polled for it: one context shared by all workers would wake an
// idle worker (and the reactor's interrupter) at every completion to take over the polling,
// several thread switches per message the feed task receives.
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace program {

class Runtime {
 public:
  // Starts the workers; on failure returns the system's description.
  static std::unique_ptr<Runtime> create(std::string& error);
  ~Runtime();  // shutdown()

  // A worker's context to spawn a task on: each call hands out the next worker's, so tasks
  // spawned one per call spread over the workers. Each context is run by one thread.
  boost::asio::io_context& context();
  // Stops every context, which abandons every task at its current wait, and joins the workers.
  void shutdown();

 private:
  struct Worker {
    boost::asio::io_context context{1};  // run by one thread: no locking between workers
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{context.get_executor()};
    std::thread thread;
  };
  Runtime() = default;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<size_t> next_{0};
};

}  // namespace program
