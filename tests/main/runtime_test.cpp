// The runtime's workers: one per processor, each task kept on the worker it was spawned on.
#include "main/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Waits `waits` times on a timer; gives the threads it ran on, in order.
asio::awaitable<std::vector<std::thread::id>> hop(int waits) {
  // The first id is taken before any wait, so each later entry shows where a wait resumed.
  std::vector<std::thread::id> ran_on{std::this_thread::get_id()};
  // The timer is bound to the coroutine's own executor, so every wait resumes through that
  // executor.
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (int i = 0; i < waits; ++i) {
    timer.expires_after(1ms);
    co_await timer.async_wait(asio::use_awaitable);
    ran_on.push_back(std::this_thread::get_id());
  }
  co_return ran_on;
}

// Twice as many tasks as workers are spawned. Each must stay on one thread, never the test's
// thread, across its 20 waits, and together they must use exactly as many threads as there are
// workers.
TEST(Runtime, OneWorkerPerProcessorAndTasksStayOnTheirs) {
  std::string error;
  auto rt = program::Runtime::create(error);
  ASSERT_TRUE(rt) << error;
  // hardware_concurrency may return 0, so at least one worker is counted.
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::future<std::vector<std::thread::id>>> tasks;
  for (unsigned i = 0; i < 2 * workers; ++i) tasks.push_back(asio::co_spawn(rt->context(), hop(20), asio::use_future));
  std::set<std::thread::id> threads;
  for (auto& t : tasks) {
    // get() blocks until the task is done and rethrows any exception it ended with.
    const auto ran_on = t.get();
    EXPECT_EQ(std::set<std::thread::id>(ran_on.begin(), ran_on.end()).size(), 1u) << "a task changed threads";
    EXPECT_NE(ran_on.front(), std::this_thread::get_id());
    threads.insert(ran_on.front());
  }
  EXPECT_EQ(threads.size(), workers) << "tasks spread over every worker";
}

TEST(Runtime, ShutdownAbandonsWaitingTasks) {
  std::string error;
  auto rt = program::Runtime::create(error);
  ASSERT_TRUE(rt) << error;
  // A million waits of 1 ms each would take over 16 minutes. Shutdown must return within 5 s,
  // leaving the task unfinished, and its future is never read.
  auto waiting = asio::co_spawn(rt->context(), hop(1'000'000), asio::use_future);
  const auto start = std::chrono::steady_clock::now();
  rt->shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
