/*
 * Runs media requests through the gate with responders that block, throw or never start, and
 * checks which answer comes back and when. HeldResponder parks requests inside the responder,
 * Replies collects the answers, and thread_per_job gives each job a thread. The tests that hold
 * requests wait until enough have entered before they look at the gate, then release them and wait
 * for the replies. The callbacks keep pointers to these helpers, so the helpers must live until
 * the last answer has arrived.
 */
#include "commands/playback/media_serving.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace corvale::commands {
namespace {

using namespace std::chrono_literals;

// A media responder that holds every request until the test lets it go.
struct HeldResponder {
  std::mutex mu;
  std::condition_variable cv;
  int inside = 0;
  int entered = 0;
  // A running total that is compared with ticket numbers, so a release may come before the request
  // it lets through. After release(1) and release(9) it is 10, and a tenth request that enters
  // later passes without waiting.
  int released = 0;

  MediaResponder responder() {
    return [this](const MediaRequest& r) {
      std::unique_lock lock(mu);
      ++inside;
      ++entered;
      // Parked requests and wait_entered share this condition variable; waking just one waiter
      // could wake the wrong one.
      cv.notify_all();
      // Read while the lock is still held, so tickets are unique and follow the order of entry:
      // the first request gets 1.
      int ticket = entered;
      cv.wait(lock, [&] { return released >= ticket; });
      --inside;
      return MediaResponse{206, {{"Content-Type", "audio/mpeg"}}, r.uri};
    };
  }
  // Gives up after 30 seconds and returns false, so a request that never enters fails the test
  // instead of hanging it.
  bool wait_entered(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 30s, [&] { return entered >= n; });
  }
  void release(int n) {
    std::lock_guard lock(mu);
    released += n;
    cv.notify_all();
  }
};

// Keeps answers in the order they arrive, which need not be the order of the requests.
struct Replies {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<MediaResponse> responses;
  MediaReply reply() {
    return MediaReply([this](MediaResponse r) {
      std::lock_guard lock(mu);
      responses.push_back(std::move(r));
      cv.notify_all();
    });
  }
  bool wait_for(size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 30s, [&] { return responses.size() >= n; });
  }
  size_t count() {
    std::lock_guard lock(mu);
    return responses.size();
  }
};

// Every blocking job gets its own thread, so only the gate limits them.
std::function<void(std::function<void()>)> thread_per_job(std::vector<std::thread>& threads,
                                                          std::mutex& mu) {
  return [&threads, &mu](std::function<void()> fn) {
    // Jobs are not started by the test's thread alone: a request that waited at the gate starts
    // while the test is blocked in wait_entered.
    std::lock_guard lock(mu);
    threads.emplace_back(std::move(fn));
  };
}

TEST(MediaGate, TenRequestsEightInsideTheNinthAfterOneAnswer) {
  auto gate = new_media_gate();
  HeldResponder held;
  Replies replies;
  std::vector<std::thread> threads;
  std::mutex threads_mu;
  for (int i = 0; i < 10; ++i)
    serve_gated_media_request(gate, MediaRequest{"GET", "media://x/" + std::to_string(i), {}},
                        replies.reply(), held.responder(), thread_per_job(threads, threads_mu));
  ASSERT_TRUE(held.wait_entered(8));
  EXPECT_EQ(gate->waiting(), 2u);
  {
    std::lock_guard lock(held.mu);
    EXPECT_EQ(held.entered, 8);
  }
  // Ticket 1 leaves and its permit admits one waiter: entered goes from 8 to 9, while inside drops
  // to 7 and returns to 8.
  held.release(1);
  ASSERT_TRUE(held.wait_entered(9));
  ASSERT_TRUE(replies.wait_for(1));
  {
    std::lock_guard lock(held.mu);
    EXPECT_EQ(held.inside, 8);
  }
  held.release(9);
  ASSERT_TRUE(replies.wait_for(10));
  // The tenth thread can answer before emplace_back has returned in the thread that started it.
  // Joining earlier could walk the vector while it still grows.
  for (;;) {
    std::lock_guard lock(threads_mu);
    if (threads.size() == 10) break;
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(gate->available(), 8u);
  EXPECT_EQ(replies.responses[0].status, 206);
}

TEST(MediaGate, BeforeSetUpEveryRequestGets503) {
  Replies replies;
  bool called = false;
  for (int i = 0; i < 3; ++i)
    handle_media_request(nullptr, MediaRequest{"GET", "media://x/1", {}}, replies.reply(),
                         [&](const MediaRequest&) {
                           called = true;
                           return MediaResponse{};
                         });
  // Counted without waiting, so the replies must have been given before each call returned.
  ASSERT_EQ(replies.count(), 3u);
  for (auto& r : replies.responses) {
    EXPECT_EQ(r.status, 503);
    EXPECT_TRUE(r.headers.empty());
    EXPECT_TRUE(r.body.empty());
  }
  EXPECT_FALSE(called);
}

TEST(MediaGate, AClosedGateAnswers503ToWaitersAndNewcomers) {
  auto gate = new_media_gate(1);
  HeldResponder held;
  Replies replies;
  std::vector<std::thread> threads;
  std::mutex threads_mu;
  serve_gated_media_request(gate, {}, replies.reply(), held.responder(),
                      thread_per_job(threads, threads_mu));
  serve_gated_media_request(gate, {}, replies.reply(), held.responder(),
                      thread_per_job(threads, threads_mu));
  // From here one request is surely inside the responder, so close() meets one running request and
  // one that waits for the single permit.
  ASSERT_TRUE(held.wait_entered(1));
  gate->close();
  serve_gated_media_request(gate, {}, replies.reply(), held.responder(),
                      thread_per_job(threads, threads_mu));
  ASSERT_TRUE(replies.wait_for(2));
  // The waiter and the newcomer get the same answer, so their order does not matter. The running
  // request is not cut off and still gets its 206 below.
  EXPECT_EQ(replies.responses[0].status, 503);
  EXPECT_EQ(replies.responses[1].status, 503);
  held.release(1);
  ASSERT_TRUE(replies.wait_for(3));
  EXPECT_EQ(replies.responses[2].status, 206);
  for (auto& t : threads) t.join();
}

TEST(MediaGate, ResponderFailuresAndDroppedJobsStillAnswer) {
  auto gate = new_media_gate(1);
  Replies replies;
  std::vector<std::thread> threads;
  std::mutex threads_mu;
  serve_gated_media_request(
      gate, {}, replies.reply(),
      [](const MediaRequest&) -> MediaResponse { throw std::runtime_error("disk gone"); },
      thread_per_job(threads, threads_mu));
  ASSERT_TRUE(replies.wait_for(1));
  EXPECT_EQ(replies.responses[0].status, 500);
  // Joined before the next request, so the job that threw is finished with the only permit by
  // then.
  for (auto& t : threads) t.join();
  // A blocking pool that drops its job: the reply still answers, the permit returns.
  serve_gated_media_request(
      gate, {}, replies.reply(), [](const MediaRequest&) { return MediaResponse{}; },
      [](std::function<void()>) {});
  ASSERT_TRUE(replies.wait_for(2));
  EXPECT_EQ(replies.responses[1].status, 503);
  EXPECT_EQ(gate->available(), 1u);
}

TEST(MediaGate, TheDesktopStateGateServesOnTheBlockingPool) {
  auto gate = new_media_gate();
  Replies replies;
  // No job runner is passed here, so the default one is used and the test has no thread of its own
  // to join.
  serve_gated_media_request(gate, MediaRequest{"GET", "media://x/7", {}}, replies.reply(),
                      [](const MediaRequest& r) {
                        return MediaResponse{200, {}, r.uri};
                      });
  ASSERT_TRUE(replies.wait_for(1));
  EXPECT_EQ(replies.responses[0].body, "media://x/7");
}

}  // namespace
}  // namespace corvale::commands
