// The budget's permit calls as awaitables, for coroutines on the shared
// runtime: the permit comes back on the awaiting coroutine's own executor,
// whatever thread the budget hands it over on.
//
//   rb::BudgetPermit permit = co_await acquire_budget_permit_awaited(budget);
//   rb::BudgetPermit permit = co_await wait_for_budget_awaited(budget);  // after any hold
#pragma once  // Map: docs/architecture.md#resources_budget

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>
#include <utility>

#include "resources_budget/budget.h"

namespace corvale::resources_budget {

namespace detail {

// Starts `start(done)` and resumes the awaiting coroutine with the permit
// `done` receives, posted to that coroutine's executor.
template <class Start>
asio::awaitable<BudgetPermit> awaited_permit(Start start) {
  auto initiation = [&start](auto handler) {
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    start([shared](BudgetPermit permit) {
      auto executor = asio::get_associated_executor(*shared);
      auto boxed = std::make_shared<BudgetPermit>(std::move(permit));
      asio::post(executor, [shared, boxed]() mutable { std::move (*shared)(std::move(*boxed)); });
    });
  };
  auto waiting = asio::async_initiate<decltype(asio::use_awaitable), void(BudgetPermit)>(
      initiation, asio::use_awaitable);
  BudgetPermit permit = co_await std::move(waiting);
  co_return permit;
}

}  // namespace detail

// One permit (none when budgeting is off), as async_acquire_budget_permit.
inline asio::awaitable<BudgetPermit> acquire_budget_permit_awaited(ResourceBudget& budget) {
  return detail::awaited_permit(
      [&budget](auto done) { budget.async_acquire_budget_permit(std::move(done)); });
}

// One permit once no foreground hold is active, as async_wait_for_budget.
inline asio::awaitable<BudgetPermit> wait_for_budget_awaited(ResourceBudget& budget) {
  return detail::awaited_permit(
      [&budget](auto done) { budget.async_wait_for_budget(std::move(done)); });
}

}  // namespace corvale::resources_budget
