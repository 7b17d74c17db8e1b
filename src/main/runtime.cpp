/*
 * Starts one thread per processor, each running its own io_context. It hands the contexts out in
 * turn, and stops and joins every thread on shutdown or destruction.
 */
#include "main/runtime.hpp"

#include <algorithm>
#include <exception>
#include <system_error>

namespace program {

std::unique_ptr<Runtime> Runtime::create(std::string& error) {
  try {
    std::unique_ptr<Runtime> rt(new Runtime());
    // hardware_concurrency may report 0 when it cannot tell, so there is at least one worker.
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
      auto& w = *rt->workers_.emplace_back(std::make_unique<Worker>());
      // Each Worker is on the heap, so the captured context address stays valid as the vector
      // grows.
      w.thread = std::thread([ctx = &w.context] { ctx->run(); });
    }
    return rt;
  } catch (const std::system_error& e) {
    error = e.code().message() + " (os error " + std::to_string(e.code().value()) + ")";
  } catch (const std::exception& e) {
    error = e.what();
  }
  // On a throw the partly built Runtime has already been destroyed, and its destructor joined the
  // threads started so far.
  return nullptr;
}

boost::asio::io_context& Runtime::context() {
  // With 4 workers, the calls get contexts 0, 1, 2, 3, 0 and so on.
  const size_t i = next_.fetch_add(1, std::memory_order_relaxed) % workers_.size();
  return workers_[i]->context;
}

void Runtime::shutdown() {
  for (auto& w : workers_) {
    // Resetting the guard lets run() end once idle, and stop() makes it return at once.
    w->guard.reset();
    w->context.stop();
  }
  // All contexts are stopped before any join, so the threads wind down together. A second call
  // finds nothing joinable.
  for (auto& w : workers_)
    if (w->thread.joinable()) w->thread.join();
}

Runtime::~Runtime() { shutdown(); }

}  // namespace program
